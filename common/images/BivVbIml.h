#pragma once
// The keyed image store: pictures under the keys the windows use ("GoBack",
// "mnuFileOperation(0)"). The key table is a resource (images.json): each key names
// icons of the desktop's icon theme, in order of preference, and a built-in picture
// used when the theme has none of them. A store is one named list of keys.
#include <QIcon>
#include <QString>
#include <QStringList>

class BivVbIml {
public:
    // A named store ("MainMenu", "MainToolbar", "PanelToolbar", "ArchiveToolbar",
    // "ArchiveTree", "FtpToolbar", "FtpTree"); an unknown name gives an empty store.
    explicit BivVbIml(const QString& storeName);
    // A store of the given keys.
    explicit BivVbIml(const QStringList& keys);

    int Count() const { return int(m_keys.size()); }
    // The key and picture of picture i (1-based).
    QString Key(int i) const;
    QIcon Picture(int i) const;
    QIcon Picture(const QString& key) const { return ImageForKey(key); }

    // The picture of any known key (a null icon for an unknown key).
    static QIcon ImageForKey(const QString& key);
    static QStringList StoreNames();
    static QStringList AllKeys();

private:
    QStringList m_keys;
};
