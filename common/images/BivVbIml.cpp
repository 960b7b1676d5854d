/*
 * Looks up pictures for named keys, using a table read once from the images.json resource. Each
 * store name maps to a list of keys, and each key maps to icon names in order of preference.
 * ImageForKey tries those names in turn: names starting with "SP_" are taken from the application
 * style, and all others come from the desktop icon theme, which ensureTheme picks before the first
 * lookup. Found icons are cached per key, and style icons are cached per name.
 */
#include "BivVbIml.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QStyle>

namespace {

struct Table {
    QHash<QString, QStringList> stores;
    QHash<QString, QStringList> icons;
    QStringList storeOrder;
};

const Table& table() {
    // Built on the first call and never changed afterwards. A missing resource or malformed JSON
    // gives empty tables, so every store is empty and every key has a null icon.
    static const Table t = [] {
        Table t;
        QFile f(QStringLiteral(":/bivantrol/images/images.json"));
        if (!f.open(QIODevice::ReadOnly))
            return t;
        const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
        const QJsonObject stores = root.value("stores").toObject();
        for (auto it = stores.begin(); it != stores.end(); ++it) {
            QStringList keys;
            for (const QJsonValue& v : it.value().toArray())
                keys << v.toString();
            t.stores.insert(it.key(), keys);
            // QJsonObject iterates its keys in sorted order, so StoreNames lists the stores
            // alphabetically rather than in file order.
            t.storeOrder << it.key();
        }
        const QJsonObject icons = root.value("icons").toObject();
        for (auto it = icons.begin(); it != icons.end(); ++it) {
            QStringList names;
            for (const QJsonValue& v : it.value().toArray())
                names << v.toString();
            t.icons.insert(it.key(), names);
        }
        return t;
    }();
    return t;
}

// Without a desktop session Qt knows no icon theme; take an installed one.
void ensureTheme() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // An explicit theme other than the hicolor fallback is kept. Otherwise the first listed theme
    // found under any search path wins.
    if (!QIcon::themeName().isEmpty() && QIcon::themeName() != "hicolor")
        return;
    for (const QString& base : QIcon::themeSearchPaths())
        for (const char* theme : {"Adwaita", "breeze", "oxygen", "Tango"})
            if (QFile::exists(base + "/" + theme + "/index.theme")) {
                QIcon::setThemeName(QString::fromLatin1(theme));
                return;
            }
}

QIcon builtIn(const QString& name) {
    // Without a QApplication there is no style to ask, so every "SP_" name gives a null icon.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return {};
    // The style draws some of these in every size each time it is asked (several
    // milliseconds apiece): each one is made once.
    static QHash<QString, QIcon> made;
    if (auto it = made.constFind(name); it != made.constEnd())
        return it.value();
    const QMetaEnum e = QMetaEnum::fromType<QStyle::StandardPixmap>();
    bool ok = false;
    // The name must spell a QStyle::StandardPixmap enumerator exactly. Any other name is cached as
    // a null icon, so the failed lookup is not repeated.
    const int v = e.keyToValue(name.toLatin1().constData(), &ok);
    const QIcon icon = ok ? QApplication::style()->standardIcon(QStyle::StandardPixmap(v)) : QIcon();
    made.insert(name, icon);
    return icon;
}

} // namespace

BivVbIml::BivVbIml(const QString& storeName) : m_keys(table().stores.value(storeName)) {}
BivVbIml::BivVbIml(const QStringList& keys) : m_keys(keys) {}

QString BivVbIml::Key(int i) const {
    // Keys are numbered from 1. Zero, negative or too-large indexes give an empty QString.
    return i >= 1 && i <= m_keys.size() ? m_keys[i - 1] : QString();
}

QIcon BivVbIml::Picture(int i) const {
    return ImageForKey(Key(i));
}

QIcon BivVbIml::ImageForKey(const QString& key) {
    static QHash<QString, QIcon> cache;
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return it.value();
    ensureTheme();
    QIcon icon;
    for (const QString& name : table().icons.value(key)) {
        icon = name.startsWith("SP_") ? builtIn(name) : QIcon::fromTheme(name);
        if (!icon.isNull())
            break;
    }
    // Only found icons are cached, so a key with no icon is looked up again on every call.
    if (!icon.isNull())
        cache.insert(key, icon);
    return icon;
}

QStringList BivVbIml::StoreNames() {
    return table().storeOrder;
}

QStringList BivVbIml::AllKeys() {
    // The keys come from a QHash, so their order is unspecified.
    return table().icons.keys();
}
