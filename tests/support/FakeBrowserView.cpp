#include "FakeBrowserView.h"

#include <algorithm>

#include <QUrl>

FakeBrowserView::FakeBrowserView(QWidget *parent, const QString &name)
    : browser::BrowserView(parent), m_widget(new QWidget(parent))
{
    setObjectName(name);
    m_widget->setObjectName(name);
}

// As the engine's view: what is still waiting is answered, with nothing, as the view goes.
FakeBrowserView::~FakeBrowserView()
{
    ++m_renderer;
    m_dead = true;
    while (!m_pending.isEmpty())
        m_pending.takeFirst().run();
}

// By default answers arrive synchronously: the program must not rely on them arriving later, and
// tests stay simple. Deferred, they arrive when the test says, with what the document holds then.
void FakeBrowserView::answer(std::function<void(bool live)> run)
{
    // Asked of a dead page: never of a live document.
    const int renderer = m_dead ? -1 : m_renderer;
    auto call = [this, renderer, run] { run(renderer == m_renderer); };
    if (deferAnswers)
        m_pending.append({renderer, std::move(call)});
    else
        call();
}

void FakeBrowserView::answerNext()
{
    if (!m_pending.isEmpty())
        m_pending.takeFirst().run();
}

void FakeBrowserView::killRenderer()
{
    ++m_renderer;
    m_dead = true;
    // The document went with it; the page that comes back starts empty.
    documentLinks.clear();
    fields.clear();
    clickable.clear();
    QPointer<FakeBrowserView> self(this);
    Q_EMIT rendererGone();
    // What was asked of the dead renderer gets its nothing now; what was asked since (of a page
    // brought back) waits its turn.
    while (self) {
        auto it = std::find_if(m_pending.begin(), m_pending.end(),
                               [this](const Pending &p) { return p.renderer != m_renderer; });
        if (it == m_pending.end())
            break;
        const Pending lost = *it;
        m_pending.erase(it);
        lost.run();
    }
}

void FakeBrowserView::navigate(const QString &address)
{
    m_dead = false;
    navigations.append(address);
}

void FakeBrowserView::links(LinksReady done)
{
    questions.append(QStringLiteral("links"));
    answer([this, done](bool live) { done(live ? documentLinks : QStringList()); });
}

namespace {
bool webAddressAt(const QString &address, const QStringList &hosts)
{
    const QUrl url(address);
    return (url.scheme() == u"http" || url.scheme() == u"https") && hosts.contains(url.host());
}
} // namespace

// The document's identity: a new one with each renderer and each document the test puts in.
QString FakeBrowserView::load() const { return QString::number(m_renderer) + u'.' + QString::number(m_document); }

browser::BrowserView::FormCheck FakeBrowserView::check(const Form &form) const
{
    for (const QString &n : form.elements)
        if (!fields.contains(n) && !clickable.contains(n))
            return FormCheck::Missing;
    if (!webAddressAt(address, {form.pageHost}) || !webAddressAt(formAction, form.postHosts))
        return FormCheck::Foreign;
    for (const QString &n : form.elements)
        if (otherForm.contains(n))
            return FormCheck::Foreign;
    return FormCheck::Found;
}

void FakeBrowserView::findForm(const Form &form, Checked done)
{
    questions.append(QStringLiteral("form"));
    answer([this, form, done](bool live) {
        const FormCheck found = live ? check(form) : FormCheck::Missing;
        done(found, found == FormCheck::Found ? load() : QString());
    });
}

void FakeBrowserView::setValue(const Form &form, const QString &load, const QString &name, const QString &value,
                               Found done)
{
    questions.append(QStringLiteral("set ") + name);
    answer([this, form, load, name, value, done](bool live) {
        const bool found = live && load == this->load() && check(form) == FormCheck::Found
                           && form.elements.contains(name) && fields.contains(name);
        if (found)
            fields[name] = value;
        done(found);
    });
}

void FakeBrowserView::click(const Form &form, const QString &load, const QString &name, Found done)
{
    questions.append(QStringLiteral("click ") + name);
    answer([this, form, load, name, done](bool live) {
        const bool found = live && load == this->load() && check(form) == FormCheck::Found
                           && form.elements.contains(name) && clickable.contains(name);
        if (found)
            clicks.append(name);
        done(found);
    });
}

browser::BrowserFactory FakeBrowsers::factory()
{
    return [this](QWidget *parent, const QString &name) {
        auto *view = new FakeBrowserView(parent, name);
        made.insert(name, view);
        return view;
    };
}
