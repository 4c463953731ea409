#include "app/DesignColours.h"

#include "app/Unit4.h"

#include <QColor>
#include <QPalette>

namespace app {
namespace {

// The light desktop's text on the design's silver, and its greyed text.
const QColor SilverText = Qt::black;
const QColor SilverGreyText(0x80, 0x80, 0x80);

void setText(QWidget *w, QPalette::ColorRole role)
{
    QPalette p = w->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        p.setColor(g, role, SilverText);
    p.setColor(QPalette::Disabled, role, SilverGreyText);
    w->setPalette(p);
}

} // namespace

void holdDesignColours(TForm4 &window)
{
    // Labels, check boxes, radio buttons, group-box titles and the status panels; the children
    // take it from the window.
    setText(&window, QPalette::WindowText);
    // The menu bar's captions lie on the window's silver, not on a button.
    setText(window.MainMenu1, QPalette::ButtonText);
    // The keyword list's items on its silver.
    setText(window.gjzlistbox, QPalette::Text);
}

} // namespace app
