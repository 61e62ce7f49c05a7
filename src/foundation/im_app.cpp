/*
 * Builds the root widget around one navigator and keeps its palette, locale and toolkit
 * translation in step with the app notifier. The constructor publishes the view and the navigator,
 * then runs the first rebuild; later ones come from the notifier's signal, or from a system locale
 * change while no app language is chosen. The toolkit translator is shared by the whole process,
 * not owned by a view.
 */
#include "foundation/im_app.h"

#include "foundation/app_notifier.h"
#include "foundation/app_theme.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/my_navigator.h"
#include "foundation/route_observer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QTranslator>
#include <QVBoxLayout>

namespace {
// Clears itself when the view is destroyed, so instance() then answers null.
QPointer<ImApp> g_instance;

QTranslator *&toolkitTranslator()
{
    static QTranslator *t = nullptr;
    return t;
}
} // namespace

bool ImApp::applyToolkitLanguage(const QLocale &locale)
{
    QTranslator *&current = toolkitTranslator();
    if (current && current->language() == locale.name())
        return true;
    if (current) {
        QCoreApplication::removeTranslator(current);
        delete current;
        current = nullptr;
    }
    // English is the toolkit's own language.
    if (locale.language() == QLocale::English)
        return false;
    auto *t = new QTranslator;
    if (!t->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    current = t;
    return true;
}

ImApp::ImApp(QWidget *parent)
    : QWidget(parent)
    , m_navigator(new MyNavigator(this))
    , m_systemLocaleName(systemPreferredLocale().name())
{
    g_instance = this;
    m_navigator->setObjectName(QStringLiteral("rootNavigator"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_navigator);
    Global::navigatorKey() = m_navigator;
    routeObserver().observe(m_navigator);
    connect(&AppNotifier::instance(), &AppNotifier::changed, this, &ImApp::rebuild);
    rebuild();
}

ImApp::~ImApp() = default;

ImApp *ImApp::instance()
{
    return g_instance;
}

RouteObserver &ImApp::routeObserver()
{
    // Allocated once and not deleted, so the observer outlives each root view.
    static auto *o = new RouteObserver;
    return *o;
}

void ImApp::rebuild()
{
    // setLocale() below sends a LocaleChange event straight back to changeEvent(), which must not
    // take it for a change of the system's language.
    m_rebuilding = true;
    // Design units are half a logical pixel at any size (units.h): nothing to rescale here.
    const AppTheme &t = AppNotifier::theme();
    QPalette p = palette();
    p.setColor(QPalette::Window, t.background);
    p.setColor(QPalette::Base, t.card);
    p.setColor(QPalette::AlternateBase, t.pageBackground);
    p.setColor(QPalette::Button, t.card);
    p.setColor(QPalette::Text, t.titleLarge.color);
    p.setColor(QPalette::WindowText, t.titleLarge.color);
    p.setColor(QPalette::ButtonText, t.titleLarge.color);
    p.setColor(QPalette::Highlight, t.selection);
    p.setColor(QPalette::HighlightedText, t.titleLarge.color);
    setPalette(p);
    setAutoFillBackground(true);
    const QLocale shown = resolveAppMaterialLocale(AppNotifier::locale());
    setLocale(shown);
    applyToolkitLanguage(shown);
    m_rebuilding = false;
}

void ImApp::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    Global::firstFrameRasterized = true;
}

void ImApp::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LocaleChange || m_rebuilding)
        return;
    const QString systemName = systemPreferredLocale().name();
    // The widget's own locale can change while the system's stays the same; comparing names
    // filters those events out.
    if (systemName == m_systemLocaleName)
        return;
    m_systemLocaleName = systemName;
    // A chosen language stays; only a client that follows the system reloads its catalog.
    if (AppNotifier::locale())
        return;
    // The catalog is switched first, so texts read again during the rebuild are already in the new
    // language.
    syncIntlLocaleFromGlobal();
    rebuild();
}
