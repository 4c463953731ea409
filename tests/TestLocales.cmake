# Locales that some tests need and a fresh Debian lacks (zh_CN in GB2312, zh_CN.UTF-8,
# en_US.UTF-8), made by localedef from the locales package into the build tree: no root, and
# nothing of the machine's changes. Tests reach them through LOCPATH; any test that requires the
# fixture test_locales has them made first.
set(QUILLMERE_TEST_LOCALES ${PROJECT_BINARY_DIR}/test-locales CACHE INTERNAL "")
add_test(NAME make_test_locales
    COMMAND ${CMAKE_COMMAND} -DDIR=${QUILLMERE_TEST_LOCALES} -P ${CMAKE_CURRENT_LIST_DIR}/tools/make-locales.cmake)
set_tests_properties(make_test_locales PROPERTIES FIXTURES_SETUP test_locales TIMEOUT 300)
