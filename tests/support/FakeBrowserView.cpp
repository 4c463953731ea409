#include "FakeBrowserView.h"

FakeBrowserView::FakeBrowserView(QWidget *parent, const QString &name)
    : browser::BrowserView(parent), m_widget(new QWidget(parent))
{
    setObjectName(name);
    m_widget->setObjectName(name);
}

FakeBrowserView::~FakeBrowserView() = default;

// By default answers arrive synchronously: the program must not rely on them arriving later, and
// tests stay simple. Deferred, they arrive when the test says, with what the document holds then.
void FakeBrowserView::answer(std::function<void()> run)
{
    if (deferAnswers)
        m_pending.append(std::move(run));
    else
        run();
}

void FakeBrowserView::answerNext()
{
    if (!m_pending.isEmpty())
        m_pending.takeFirst()();
}

void FakeBrowserView::navigate(const QString &address) { navigations.append(address); }

void FakeBrowserView::links(LinksReady done)
{
    answer([this, done] { done(documentLinks); });
}

void FakeBrowserView::findElements(const QStringList &names, Missing done)
{
    answer([this, names, done] {
        QStringList missing;
        for (const QString &n : names)
            if (!fields.contains(n) && !clickable.contains(n))
                missing.append(n);
        done(missing);
    });
}

void FakeBrowserView::setValue(const QString &name, const QString &value, Found done)
{
    answer([this, name, value, done] {
        const bool found = fields.contains(name);
        if (found)
            fields[name] = value;
        done(found);
    });
}

void FakeBrowserView::click(const QString &name, Found done)
{
    answer([this, name, done] {
        const bool found = clickable.contains(name);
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
