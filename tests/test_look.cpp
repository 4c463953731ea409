/*
 * Checks that the window's texts stay readable and its fixed colours stay the same under dark
 * palettes, by drawing widgets into images and comparing pixels. The window is opened once for
 * each of three palettes, and each pass stores a contrast figure per text and a picture per fixed
 * area, keyed by palette and row name. The test functions then only look these results up and
 * compare dark with light. The desktop's own palette has to be measured first, because setting an
 * application palette replaces it.
 */
#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include "app/AddressListModel.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <functional>

// The window on a dark desktop, as the desktop would set it: run under Xvfb with a dark theme
// through a platform theme (GTK's Adwaita dark through Qt's GTK theme; qt6ct's darker scheme),
// and with a dark palette given to the application before the window is made. Every text must
// read as well as it does on a light desktop.
namespace {

// One text of the window: what draws it, where, and how to draw the same without it.
struct Sample
{
    // Not owned: the widget belongs to the window, so a sample must not be used after that window
    // has closed.
    QWidget *widget;
    // In the widget's own coordinates, as grab() expects them.
    QRect area;
    // Left empty for areas that are only pictured. Calling an empty one throws
    // std::bad_function_call, so such a sample cannot go through textContrast().
    std::function<std::function<void()>()> blank; // hides the text; returns what puts it back
};

struct Row
{
    // Serves as the key into the result maps and as part of the test row's tag, so it has to be
    // unique within its list.
    const char *name;
    int section; // the side panel's section that shows it; 0: always shown
    // Run against each new window, after its section has been opened, because the area is read
    // from the widget's geometry at that moment.
    std::function<Sample(TForm4 *)> sample;
};

Sample label(QLabel *l)
{
    return {l, l->rect(), [l] {
                const QString text = l->text();
                l->setText(QString());
                return [l, text] { l->setText(text); };
            }};
}

// For check boxes and radio buttons the area shrinks to the caption, which keeps the indicator's
// pixels out of the comparison. Other buttons are taken whole.
Sample button(QAbstractButton *b)
{
    QRect area = b->rect();
    QStyleOptionButton option;
    // Gives the style the button's rectangle, state and direction, from which it works out where
    // the caption lies.
    option.initFrom(b);
    if (qobject_cast<QCheckBox *>(b))
        area = b->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, b);
    else if (qobject_cast<QRadioButton *>(b))
        area = b->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, b);
    return {b, area, [b] {
                const QString text = b->text();
                b->setText(QString());
                return [b, text] { b->setText(text); };
            }};
}

// Only the top strip is taken: one line of the title's font plus 2 pixels, so 18 pixels for a font
// 16 high. The box's contents stay out of it.
Sample groupTitle(QGroupBox *g)
{
    return {g, QRect(0, 0, g->width(), g->fontMetrics().height() + 2), [g] {
                const QString text = g->title();
                g->setTitle(QString());
                return [g, text] { g->setTitle(text); };
            }};
}

// All captions go at once, so that no other caption moves into this one's place.
Sample menuCaption(TForm4 *w, QMenu *menu)
{
    QMenuBar *bar = w->MainMenu1;
    // The caption's place is read here, before anything is blanked; an empty caption would give a
    // different rectangle.
    return {bar, bar->actionGeometry(menu->menuAction()), [bar] {
                QStringList texts;
                for (QAction *a : bar->actions()) {
                    texts.append(a->text());
                    a->setText(QString());
                }
                // Texts go back by position, so the bar must have the same actions in the same
                // order as when they were taken.
                return [bar, texts] {
                    for (int i = 0; i < texts.size(); ++i)
                        bar->actions().at(i)->setText(texts.at(i));
                };
            }};
}

// text() gives the real content whatever the echo mode, so a masked field gets back what was typed
// and not its mask characters.
Sample lineEdit(QLineEdit *e)
{
    return {e, e->rect(), [e] {
                const QString text = e->text();
                e->setText(QString());
                return [e, text] { e->setText(text); };
            }};
}

// A text edit paints its text on the viewport, so that is what gets drawn; frame and scroll bars
// stay out. Only plain text is put back, without formatting or undo history.
Sample memo(QPlainTextEdit *m)
{
    return {m->viewport(), m->viewport()->rect(), [m] {
                const QString text = m->toPlainText();
                m->setPlainText(QString());
                return [m, text] { m->setPlainText(text); };
            }};
}

const QList<Row> &rows()
{
    // Built on the first call and shared afterwards. The lambdas take the window as an argument,
    // so the list holds no pointer into a window and serves all three passes.
    static const QList<Row> all{
        {"Label1 博客地址列表", 0, [](TForm4 *w) { return label(w->Label1); }},
        {"Label2 日志", 0, [](TForm4 *w) { return label(w->Label2); }},
        {"Label3 留言速度", 2, [](TForm4 *w) { return label(w->Label3); }},
        {"cjsdlab 采集速度", 3, [](TForm4 *w) { return label(w->cjsdlab); }},
        {"cjgjzlab 关键字", 3, [](TForm4 *w) { return label(w->cjgjzlab); }},
        {"Label4 用户名", 0, [](TForm4 *w) { return label(w->Label4); }},
        {"Label5 密码", 0, [](TForm4 *w) { return label(w->Label5); }},
        {"autosavelist", 3, [](TForm4 *w) { return button(w->autosavelist); }},
        {"autosavelog", 0, [](TForm4 *w) { return button(w->autosavelog); }},
        {"manrb", 3, [](TForm4 *w) { return button(w->manrb); }},
        {"yibanrb", 3, [](TForm4 *w) { return button(w->yibanrb); }},
        {"kuairb", 3, [](TForm4 *w) { return button(w->kuairb); }},
        {"manrb1", 2, [](TForm4 *w) { return button(w->manrb1); }},
        {"yibanrb1", 2, [](TForm4 *w) { return button(w->yibanrb1); }},
        {"kuairb1", 2, [](TForm4 *w) { return button(w->kuairb1); }},
        {"GroupBox2 title", 0, [](TForm4 *w) { return groupTitle(w->GroupBox2); }},
        {"GroupBox1 title", 0, [](TForm4 *w) { return groupTitle(w->GroupBox1); }},
        {"menu 文件", 0, [](TForm4 *w) { return menuCaption(w, w->Menu1); }},
        {"menu 采集", 0, [](TForm4 *w) { return menuCaption(w, w->Menu2); }},
        {"menu 一键操作", 0, [](TForm4 *w) { return menuCaption(w, w->Menu3); }},
        {"menu 留言操作", 0, [](TForm4 *w) { return menuCaption(w, w->Menu4); }},
        {"menu 数据", 0, [](TForm4 *w) { return menuCaption(w, w->Menu5); }},
        {"menu 帮助", 0, [](TForm4 *w) { return menuCaption(w, w->Menu6); }},
        {"status panel 2", 0, [](TForm4 *w) { return label(w->StatusPanels[1]); }},
        {"status panel 3", 0, [](TForm4 *w) { return label(w->StatusPanels[2]); }},
        {"gjzlistbox item", 3,
         [](TForm4 *w) {
             // Hiding the row changes only the view, so the list's data stays as it is and putting
             // the text back is just showing the row again.
             QListWidget *l = w->gjzlistbox;
             return Sample{l->viewport(), l->visualItemRect(l->item(0)), [l] {
                               l->setRowHidden(0, true);
                               return [l] { l->setRowHidden(0, false); };
                           }};
         }},
        {"ListBox1 item", 0,
         [](TForm4 *w) {
             // Row 0 exists because measure() adds an address before any row is sampled.
             AddressListView *l = w->ListBox1;
             return Sample{l->viewport(), l->visualRect(l->model()->index(0, 0)), [l] {
                               l->setRowHidden(0, true);
                               return [l] { l->setRowHidden(0, false); };
                           }};
         }},
        {"user", 0, [](TForm4 *w) { return lineEdit(w->user); }},
        {"pwd", 0, [](TForm4 *w) { return lineEdit(w->pwd); }},
        {"msgmemo", 0, [](TForm4 *w) { return memo(w->msgmemo); }},
        {"logmemo", 0, [](TForm4 *w) { return memo(w->logmemo); }},
        {"filebtn", 0, [](TForm4 *w) { return button(w->filebtn); }},
        {"lybtn", 0, [](TForm4 *w) { return button(w->lybtn); }},
        {"cjbtn", 0, [](TForm4 *w) { return button(w->cjbtn); }},
        {"helpbtn", 0, [](TForm4 *w) { return button(w->helpbtn); }},
        {"inputspeed", 1, [](TForm4 *w) { return button(w->inputspeed); }},
        {"outputspeed", 1, [](TForm4 *w) { return button(w->outputspeed); }},
        {"Button1", 2, [](TForm4 *w) { return button(w->Button1); }},
        {"Button2", 2, [](TForm4 *w) { return button(w->Button2); }},
        {"Button3", 3, [](TForm4 *w) { return button(w->Button3); }},
        {"Button4", 3, [](TForm4 *w) { return button(w->Button4); }},
        {"cjstart", 3, [](TForm4 *w) { return button(w->cjstart); }},
        {"cjstop", 3, [](TForm4 *w) { return button(w->cjstop); }},
        {"helpspeed", 4, [](TForm4 *w) { return button(w->helpspeed); }},
        {"urlspeed", 4, [](TForm4 *w) { return button(w->urlspeed); }},
        {"qqspeed", 4, [](TForm4 *w) { return button(w->qqspeed); }},
        {"bugspeed", 4, [](TForm4 *w) { return button(w->bugspeed); }},
        {"BitBtn5", 0, [](TForm4 *w) { return button(w->BitBtn5); }},
        {"Button5", 0, [](TForm4 *w) { return button(w->Button5); }},
        {"Button7", 0, [](TForm4 *w) { return button(w->Button7); }},
        {"Button8", 0, [](TForm4 *w) { return button(w->Button8); }},
    };
    return all;
}

// Has no way to blank the text, so it suits areaPicture() only.
Sample memoLike(QAbstractScrollArea *a) { return {a->viewport(), a->viewport()->rect(), {}}; }

// The areas whose colours the design fixes, text and all.
const QList<Row> &fixedAreas()
{
    // Some names also appear in rows(); they do not clash, since pictures and contrasts are kept
    // in separate maps.
    static const QList<Row> all{
        {"Label1", 0, [](TForm4 *w) { return label(w->Label1); }},
        {"Label2", 0, [](TForm4 *w) { return label(w->Label2); }},
        {"Label4", 0, [](TForm4 *w) { return label(w->Label4); }},
        {"Label5", 0, [](TForm4 *w) { return label(w->Label5); }},
        {"cjsdlab", 3, [](TForm4 *w) { return label(w->cjsdlab); }},
        {"cjgjzlab", 3, [](TForm4 *w) { return label(w->cjgjzlab); }},
        {"Label3", 2, [](TForm4 *w) { return label(w->Label3); }},
        {"autosavelog caption", 0, [](TForm4 *w) { return button(w->autosavelog); }},
        {"yibanrb caption", 3, [](TForm4 *w) { return button(w->yibanrb); }},
        {"GroupBox1 title", 0, [](TForm4 *w) { return groupTitle(w->GroupBox1); }},
        {"menu bar", 0, [](TForm4 *w) { return Sample{w->MainMenu1, w->MainMenu1->rect(), {}}; }},
        {"status bar", 0, [](TForm4 *w) { return Sample{w->StatusBar1, w->StatusBar1->rect(), {}}; }},
        {"ListBox1", 0, [](TForm4 *w) { return memoLike(w->ListBox1); }},
        {"gjzlistbox", 3, [](TForm4 *w) { return memoLike(w->gjzlistbox); }},
        {"logmemo", 0, [](TForm4 *w) { return memoLike(w->logmemo); }},
        {"inputspeed", 1, [](TForm4 *w) { return button(w->inputspeed); }},
    };
    return all;
}

// Relative luminance from 0 for black to 1 for white. Each channel is made linear before
// weighting, so mid greys come out darker than their byte suggests: 0x91 is 57 % of full scale but
// gives about 0.28.
double luminance(QColor c)
{
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(QColor a, QColor b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Sections count from 1, so 3 clicks headers[2], the cjbtn header; anything above 4 would read
// past the array. Section 0 clicks nothing and leaves open whatever the previous row opened. Rows
// of the same section in a row click its header again.
void openSection(TForm4 *w, int section)
{
    QPushButton *headers[] = {w->filebtn, w->lybtn, w->cjbtn, w->helpbtn};
    if (section > 0)
        headers[section - 1]->click();
}

// The text's colour against what is drawn behind it: of the pixels the text changes, the one
// that stands out most (antialiased edges stand out less than the letters' cores).
double textContrast(TForm4 *w, const Row &row)
{
    openSection(w, row.section);
    // Comes after the section is open, so the area is measured in the layout that will be drawn.
    const Sample s = row.sample(w);
    const QImage with = s.widget->grab(s.area).toImage();
    // The returned function is the only way back to the text, so it has to be kept and called
    // before the next row is measured.
    const auto restore = s.blank();
    // The same area as before, so pixel x, y means the same spot in both images.
    const QImage without = s.widget->grab(s.area).toImage();
    restore();
    // Stays 0 when no pixel changes, which no real contrast can give, since those start at 1. For
    // black on 0xefefef a core pixel gives about 18.3 and an edge pixel of 0x777777 about 3.9; the
    // result is 18.3.
    double best = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y))
                best = std::max(best, contrast(with.pixelColor(x, y), without.pixelColor(x, y)));
    return best;
}

QImage areaPicture(TForm4 *w, const Row &row)
{
    openSection(w, row.section);
    const Sample s = row.sample(w);
    // RGB32 has no alpha, so two pictures can differ only in visible colour.
    return s.widget->grab(s.area).toImage().convertToFormat(QImage::Format_RGB32);
}

// A light desktop's colours, as Qt's own style has them where the desktop says nothing (its
// standard palette follows the desktop's dark theme here).
QPalette lightPalette()
{
    const QColor face(0xef, 0xef, 0xef);
    // The arguments are window text, button, light, dark, mid, text, bright text, base and window.
    // darker(150) divides the brightness by 1.5, so dark is about 159 from 239.
    QPalette p(Qt::black, face, Qt::white, face.darker(150), face.darker(130), Qt::black, Qt::white,
               Qt::white, face);
    p.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    p.setColor(QPalette::HighlightedText, Qt::white);
    // Only the disabled group changes here; the constructor gave all groups the same colours,
    // which would leave disabled text black.
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, QColor(0xbe, 0xbe, 0xbe));
    return p;
}

// Adwaita's dark colours, as GTK's dark theme hands them to Qt.
QPalette darkPalette()
{
    const QColor window(0x35, 0x35, 0x35), text(0xee, 0xee, 0xec), base(0x2d, 0x2d, 0x2d);
    // Derives a full palette from one colour. What the lines below do not set, such as the
    // disabled group's base, keeps that derived value.
    QPalette p(window);
    // Text on window here comes to about 10.6 : 1, well above the 4.5 the test asks for, so a low
    // figure points to a colour the window sets itself.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::WindowText, text);
        p.setColor(g, QPalette::Text, text);
        p.setColor(g, QPalette::ButtonText, text);
        p.setColor(g, QPalette::Base, base);
        p.setColor(g, QPalette::AlternateBase, window);
        p.setColor(g, QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
        p.setColor(g, QPalette::Highlight, QColor(0x15, 0x53, 0x9e));
        p.setColor(g, QPalette::HighlightedText, Qt::white);
        p.setColor(g, QPalette::ToolTipBase, QColor(0x1e, 0x1e, 0x1e));
        p.setColor(g, QPalette::ToolTipText, text);
        p.setColor(g, QPalette::PlaceholderText, QColor(0x91, 0x91, 0x91));
    }
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, QColor(0x91, 0x91, 0x91));
    return p;
}

} // namespace

// Qt Test runs initTestCase() before the other slots and skips them if it fails, so they can rely
// on the maps being filled and never open a window themselves.
class TestLook : public QObject
{
    Q_OBJECT

    // By palette: "light", "desktop" (the dark one the desktop's theme gave at start), "given"
    // (Adwaita's dark colours given to the application).
    QMap<QString, QMap<QString, double>> m_contrasts;
    // Palette name first, then the row name from fixedAreas().
    QMap<QString, QMap<QString, QImage>> m_areas;
    // Overwritten by each measure() call, so windowOnScreen() sees the values of the last pass,
    // the light one.
    QRect m_frameOnScreen, m_available;

    // The window as a test of this suite sees it: a typed account and a listed address.
    void measure(QMap<QString, double> &contrasts, QMap<QString, QImage> &areas)
    {
        // A new window for each pass, made after the palette is set, so nothing carries over from
        // the palette before.
        WindowFixture f;
        TForm4 *w = f.open();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Without content in these fields and the address list, blanking would change no pixel and
        // their contrast would be 0.
        w->user->setText(QStringLiteral("username"));
        w->pwd->setText(QStringLiteral("secret"));
        w->ListBox1Items->append({QStringLiteral("http://blog.sina.com.cn/u/1650518645")});
        if (QWidget *focus = QApplication::focusWidget())
            focus->clearFocus(); // no caret blinks between two pictures
        // Contrasts come first; each text is back in place before the next row, so the pictures
        // below show the window complete.
        for (const Row &row : rows())
            contrasts.insert(QString::fromUtf8(row.name), textContrast(w, row));
        for (const Row &row : fixedAreas())
            areas.insert(QString::fromUtf8(row.name), areaPicture(w, row));
        // Read while the window is still open. The frame includes the window manager's border,
        // where there is one.
        m_frameOnScreen = w->frameGeometry();
        m_available = w->screen()->availableGeometry();
        QVERIFY(f.close());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // The desktop's dark theme reached Qt.
        const QPalette desktop = QApplication::palette();
        // Lightness runs from 0 to 255. Adwaita's dark colours, for example, give 53 for the
        // window and 237 for its text. On a light theme the dark measurement would prove nothing,
        // so the suite stops here.
        QVERIFY2(desktop.color(QPalette::Window).lightness() < 100
                     && desktop.color(QPalette::WindowText).lightness() > 150,
                 qPrintable(desktop.color(QPalette::Window).name()));
        // Has to come before the first setPalette(), which would hide the colours the theme
        // supplied. operator[] creates the inner maps, which measure() fills by reference.
        measure(m_contrasts[QStringLiteral("desktop")], m_areas[QStringLiteral("desktop")]);
        QApplication::setPalette(darkPalette());
        measure(m_contrasts[QStringLiteral("given")], m_areas[QStringLiteral("given")]);
        QApplication::setPalette(lightPalette());
        measure(m_contrasts[QStringLiteral("light")], m_areas[QStringLiteral("light")]);
    }

    void textReadsOnDarkDesktop_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("dark");
        // Every text is paired with both dark palettes; the palette's name in the tag keeps the
        // rows apart.
        for (const char *dark : {"desktop", "given"})
            for (const Row &row : rows())
                QTest::addRow("%s, %s palette", row.name, dark) << QString::fromUtf8(row.name) << dark;
    }

    // 4.5 : 1 at least, or what the light desktop has where the design's own colours give less
    // (the blue link buttons on silver).
    void textReadsOnDarkDesktop()
    {
        QFETCH(QString, name);
        QFETCH(QString, dark);
        // value() gives 0 for a name that was not measured, and so does a text that drew nothing;
        // the check below catches both for the light palette.
        const double light = m_contrasts[QStringLiteral("light")].value(name);
        const double darkContrast = m_contrasts[dark].value(name);
        QVERIFY2(light > 1.0, qPrintable(QStringLiteral("no text drawn on a light desktop")));
        // With 18.3 on light the dark side needs 4.49; with 3.2 on light it needs only 3.19. The
        // 0.01 leaves room for rounding.
        const double wanted = std::min(4.5, light) - 0.01;
        qInfo("%s: light %.2f : 1, dark %.2f : 1", qPrintable(name), light, darkContrast);
        QVERIFY2(darkContrast >= wanted, qPrintable(QStringLiteral("dark %1 : 1 against light %2 : 1")
                                                        .arg(darkContrast, 0, 'f', 2)
                                                        .arg(light, 0, 'f', 2)));
    }

    void fixedAreasLookTheSame_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("dark");
        for (const char *dark : {"desktop", "given"})
            for (const Row &row : fixedAreas())
                QTest::addRow("%s, %s palette", row.name, dark) << QString::fromUtf8(row.name) << dark;
    }

    void fixedAreasLookTheSame()
    {
        QFETCH(QString, name);
        QFETCH(QString, dark);
        const QImage light = m_areas[QStringLiteral("light")].value(name);
        const QImage darkPicture = m_areas[dark].value(name);
        // A name missing from the map gives a null image, which would otherwise match another null
        // image in size and pass with no pixels compared.
        QVERIFY(!light.isNull());
        // Must hold before the loops, which use the light picture's bounds to read both.
        QCOMPARE(darkPicture.size(), light.size());
        qsizetype differ = 0;
        for (int y = 0; y < light.height(); ++y)
            for (int x = 0; x < light.width(); ++x)
                differ += light.pixel(x, y) != darkPicture.pixel(x, y);
        const double share = double(differ) / (light.width() * light.height());
        // At most one pixel in a thousand may differ: 20 of 20000 in a 200 x 100 area, but none in
        // an area under 1000 pixels.
        QVERIFY2(share <= 0.001, qPrintable(QStringLiteral("%1 of %2 pixels differ")
                                                .arg(differ)
                                                .arg(light.width() * light.height())));
    }

    // This suite's screen is 1024 x 600: the designed place does not fit it.
    void windowOnScreen()
    {
        QCOMPARE(m_available, QRect(0, 0, 1024, 600));
        // The designed x is kept and only y moves, up to the top edge of the screen.
        QCOMPARE(m_frameOnScreen.topLeft(), QPoint(TForm4::DesignedPlace.x(), 0));
        // The whole frame has to fit, not just its corner, so a window too tall for the 600 rows
        // fails here.
        QVERIFY(m_available.contains(m_frameOnScreen));
    }
};

QUILLMERE_TEST_MAIN(TestLook)
#include "test_look.moc"
