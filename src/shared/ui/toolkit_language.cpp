#include "shared/ui/toolkit_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstring>
#include <vector>

namespace tavrelin::ui {

namespace {

// The standard buttons come from Brazil's catalog; these few read otherwise in Portugal.
class PortugalWording final : public QTranslator {
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* source, const char*, int) const override {
        struct Wording {
            const char* source;
            const char* text;
        };
        static constexpr Wording WORDINGS[] = {
            {"Save", "Guardar"},
            {"Save All", "Guardar tudo"},
            {"Reset", "Repor"},
            {"Restore Defaults", "Repor predefinições"},
        };
        if (!context || !source || std::strcmp(context, "QPlatformTheme") != 0) return {};
        for (const Wording& w : WORDINGS)
            if (std::strcmp(source, w.source) == 0) return QString::fromUtf8(w.text);
        return {};
    }
};

}  // namespace

QStringList install_portuguese_translations(QCoreApplication& app) {
    const QLocale portugal(QLocale::Portuguese, QLocale::Portugal);
    QLocale::setDefault(portugal);

    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale fallbacks[] = {QLocale(QLocale::Portuguese, QLocale::Brazil), QLocale(QLocale::Portuguese)};
    // "qt" is the older all-in-one catalog (the only one Portugal has), "qtbase" the widgets' own.
    std::vector<QTranslator*> own, borrowed;
    for (const char* catalog : {"qtbase", "qt"}) {
        const QString name = QString::fromLatin1(catalog);
        auto* t = new QTranslator(&app);
        if (t->load(portugal, name, QStringLiteral("_"), dir)) {
            own.push_back(t);
            continue;
        }
        bool found = false;
        for (const QLocale& other : fallbacks)
            if ((found = t->load(other, name, QStringLiteral("_"), dir))) break;
        if (found) borrowed.push_back(t);
        else delete t;
    }
    // The translator installed last is asked first: Portugal's texts win over the borrowed ones.
    QStringList loaded;
    for (const auto* group : {&borrowed, &own})
        for (QTranslator* t : *group) {
            QCoreApplication::installTranslator(t);
            loaded << t->filePath();
        }
    QCoreApplication::installTranslator(new PortugalWording(&app));
    return loaded;
}

}  // namespace tavrelin::ui
