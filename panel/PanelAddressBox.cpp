#include "PanelAddressBox.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QDirIterator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringListModel>

namespace {
// A folder with more entries than this completes from its first ones only.
constexpr int kMaxCompletions = 500;
} // namespace

cAddressBox::cAddressBox(QWidget* parent)
    : QComboBox(parent), m_completer(new QCompleter(this)), m_model(new QStringListModel(this)) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(20);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(10);
    m_completer->setModel(m_model);
    m_completer->setCaseSensitivity(Qt::CaseSensitive);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_completer->setModelSorting(QCompleter::UnsortedModel);
    m_completer->popup()->setObjectName(QStringLiteral("addressCompletions"));
    setCompleter(m_completer);
    connect(lineEdit(), &QLineEdit::textEdited, this, &cAddressBox::updateCompletions);
    connect(lineEdit(), &QLineEdit::returnPressed, this, [this] {
        m_completer->popup()->hide();
        emit enterPressed();
    });
}

QStringList cAddressBox::completionsFor(const QString& text) const {
    QStringList out;
    if (text.isEmpty())
        return out;
    QString path = text;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    if (path.startsWith(QLatin1Char('/'))) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString folder = path.left(slash + 1);
        const QString prefix = path.mid(slash + 1);
        const QString typedFolder = text.left(text.lastIndexOf(QLatin1Char('/')) + 1);
        QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot;
        if (prefix.startsWith(QLatin1Char('.')))
            filters |= QDir::Hidden;
        QDirIterator it(folder, filters);
        QStringList folders, files;
        while (it.hasNext() && folders.size() + files.size() < kMaxCompletions) {
            it.next();
            const QString name = it.fileName();
            if (!name.startsWith(prefix))
                continue;
            if (it.fileInfo().isDir())
                folders << typedFolder + name + QLatin1Char('/');
            else
                files << typedFolder + name;
        }
        folders.sort(Qt::CaseInsensitive);
        files.sort(Qt::CaseInsensitive);
        out << folders << files;
    }
    for (int i = 0; i < count(); ++i) {
        const QString entry = itemText(i);
        if (entry.startsWith(text, Qt::CaseInsensitive) && entry != text && !out.contains(entry))
            out << entry;
    }
    return out;
}

void cAddressBox::updateCompletions(const QString& text) {
    m_model->setStringList(completionsFor(text));
    m_completer->setCompletionPrefix(text);
    if (m_model->rowCount() > 0 && hasFocus())
        m_completer->complete();
}
