// The program's own executable on an X server of the test's own (xvfb-run), watched from outside
// as a person would see it: the first frame of its window already shows every control, the banner's
// band drawn as the window's background, and the window it maps is the one it closes, whatever the
// browsers do in between.
#include "support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// The designed window: 799 wide, its menu bar and the 579 below it.
constexpr int Width = 799;
constexpr int Height = 600;
// The banner's band, in window rows below the menu bar: its page paints there once the engine has it.
constexpr int BandTop = 21;
constexpr int BandBottom = 135;

QImage grab(xcb_connection_t *x, xcb_window_t window)
{
    const Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        x, xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, Width, Height, ~0u), nullptr));
    if (!image || xcb_get_image_data_length(image.get()) < Width * Height * 4)
        return {};
    // 24-bit depth at 32 bits a pixel: QImage's RGB32 on a little-endian machine.
    return QImage(xcb_get_image_data(image.get()), Width, Height, Width * 4, QImage::Format_RGB32)
        .convertToFormat(QImage::Format_RGB888);
}

bool allBlack(const QImage &frame)
{
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (frame.pixel(x, y) != qRgb(0, 0, 0))
                return false;
    return true;
}

bool bannerPainted(const QImage &frame)
{
    const QColor c = frame.pixelColor(700, 21 + 60);
    return c.blue() > c.red() + 40;
}

} // namespace

class TestFirstFrameEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneWindowFirstFrameWhole()
    {
        const QImage designed(QStringLiteral(QUILLMERE_SOURCE_DIR "/docs/window.png"));
        QCOMPARE(designed.size(), QSize(Width, Height));

        int screenNumber = 0;
        xcb_connection_t *x = xcb_connect(nullptr, &screenNumber);
        const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)> connection(x, xcb_disconnect);
        QVERIFY2(!xcb_connection_has_error(x), "no X server: run under xvfb-run");
        const xcb_query_extension_reply_t *damage = xcb_get_extension_data(x, &xcb_damage_id);
        QVERIFY2(damage && damage->present, "the X server has no Damage extension");
        Reply<xcb_damage_query_version_reply_t>(
            xcb_damage_query_version_reply(x, xcb_damage_query_version(x, 1, 1), nullptr));
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(x));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&it);
        const xcb_window_t root = it.data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(x);

        // A program folder of its own, with the designed lists; no page leaves the machine.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = dir.filePath(QStringLiteral("quillmere"));
        QVERIFY(QFile::copy(QStringLiteral(QUILLMERE_PROGRAM), program));
        QCOMPARE(QProcess::execute(QStringLiteral(QUILLMERE_WRITE_LISTS), {dir.path()}), 0);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                   QStringLiteral("--host-resolver-rules=\"MAP * 127.0.0.1:9\""));
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, {});
        QVERIFY2(p.waitForStarted(30000), qPrintable(p.errorString()));

        xcb_window_t window = XCB_NONE;
        QList<xcb_window_t> mapped;
        int unmapsBeforeClose = 0;
        QImage firstFrame;
        bool banner = false;
        bool closeAsked = false;
        QElapsedTimer limit;
        limit.start();
        // A window replaced or unmapped before the close ends the run at once.
        while (p.state() != QProcess::NotRunning && limit.elapsed() < 120000 && mapped.size() <= 1
               && unmapsBeforeClose == 0) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(x)) {
                const Reply<xcb_generic_event_t> owned(event);
                const uint8_t type = event->response_type & 0x7f;
                if (type == XCB_MAP_NOTIFY) {
                    const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                    if (map->event == root && !map->override_redirect) {
                        mapped.append(map->window);
                        if (window == XCB_NONE) {
                            window = map->window;
                            xcb_damage_create(x, xcb_generate_id(x), window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                        }
                    }
                } else if (type == XCB_UNMAP_NOTIFY) {
                    const auto *unmap = reinterpret_cast<xcb_unmap_notify_event_t *>(event);
                    if (unmap->window == window && !closeAsked)
                        ++unmapsBeforeClose;
                } else if (type == damage->first_event + XCB_DAMAGE_NOTIFY) {
                    const auto *d = reinterpret_cast<xcb_damage_notify_event_t *>(event);
                    xcb_damage_subtract(x, d->damage, XCB_NONE, XCB_NONE);
                    if (d->drawable == window) {
                        const QImage frame = grab(x, window);
                        // The X server fills a window it maps with black before its program draws.
                        if (firstFrame.isNull() && !frame.isNull() && !allBlack(frame))
                            firstFrame = frame;
                        banner = banner || (!frame.isNull() && bannerPainted(frame));
                    }
                }
                xcb_flush(x);
            }
            if (banner && !closeAsked) {
                // The browsers are in and painting: the window is asked to close as a close button does.
                closeAsked = true;
                QCOMPARE(QProcess::execute(QStringLiteral(QUILLMERE_CLOSE_WINDOW),
                                           {QStringLiteral("欢迎您： 祝您天天开心~!")}),
                         0);
            }
            p.waitForFinished(20);
        }
        const QString output = QString::fromLocal8Bit(p.readAll());
        // One window, never replaced: mapped once, unmapped only by its close.
        QVERIFY2(mapped.size() <= 1, "the program mapped a second window: its first was replaced");
        QCOMPARE(unmapsBeforeClose, 0);
        QVERIFY2(closeAsked, qPrintable(QStringLiteral("the banner never painted; the program said: ") + output));
        QVERIFY2(p.state() == QProcess::NotRunning, "the program did not end at its close");
        QCOMPARE(p.exitCode(), 0);

        QCOMPARE(mapped.size(), 1);
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("config/config.ini"))));

        // The first frame is the designed window, the banner's band the window's silver.
        QVERIFY(!firstFrame.isNull());
        int differ = 0;
        int bandOther = 0;
        for (int y = 0; y < Height; ++y)
            for (int xx = 0; xx < Width; ++xx) {
                const QRgb got = firstFrame.pixel(xx, y);
                if (y >= BandTop && y < BandBottom)
                    bandOther += got != qRgb(192, 192, 192);
                else
                    differ += got != designed.pixel(xx, y);
            }
        if (differ || bandOther)
            firstFrame.save(QDir::temp().filePath(QStringLiteral("first-frame.png")));
        QVERIFY2(differ == 0, qPrintable(QStringLiteral("%1 pixels of the first frame differ from the designed window "
                                                        "(saved to first-frame.png in the temporary folder)")
                                             .arg(differ)));
        QCOMPARE(bandOther, 0);
    }
};

QUILLMERE_TEST_MAIN(TestFirstFrameEndToEnd)
#include "test_first_frame_e2e.moc"
