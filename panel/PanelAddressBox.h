#pragma once
// The panel's address box: an editable drop-down list of the places shown so far,
// each with its item-ID list, completing typed paths from the folders on disk and
// typed addresses from the list. Enter is reported; choosing an entry from the list
// only puts its text into the box.
#include <QComboBox>

class QCompleter;
class QStringListModel;

class cAddressBox : public QComboBox {
    Q_OBJECT
public:
    explicit cAddressBox(QWidget* parent = nullptr);
    // The completions of a text: names in the folder a path points into (folders
    // with their trailing "/"), and entries of the list that begin with it.
    QStringList completionsFor(const QString& text) const;
    QCompleter* addressCompleter() const { return m_completer; }

signals:
    void enterPressed();

private:
    void updateCompletions(const QString& text);
    QCompleter* m_completer;
    QStringListModel* m_model;
};
