# Run by CPack on the folder it has laid out for the archive: the folder's own desktop entry names
# the staging place, which the unpacked folder is not in.
file(GLOB_RECURSE entries "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/quillmere.desktop")
file(REMOVE ${entries})
