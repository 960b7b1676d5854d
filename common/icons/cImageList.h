#pragma once
// An image list: icons numbered from 1, each with an optional unique key.
#include <QIcon>
#include <QList>
#include <QSize>
#include <QString>

class cImageList {
public:
    explicit cImageList(QSize imageSize = QSize(16, 16)) : m_size(imageSize) {}
    QSize ImageSize() const { return m_size; }
    int ImageHeight() const { return m_size.height(); }
    int Count() const { return int(m_icons.size()); }
    // Adds an icon; gives its index, or 0 when the key is already taken (nothing added).
    int Add(const QIcon& icon, const QString& key = {});
    // The index of the icon with key (0 when none).
    int IndexOf(const QString& key) const;
    QIcon Icon(int index) const;
    QIcon Icon(const QString& key) const { return Icon(IndexOf(key)); }
    QString Key(int index) const;
    void Clear();

private:
    QSize m_size;
    QList<QIcon> m_icons;
    QList<QString> m_keys;
};
