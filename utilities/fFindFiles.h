#pragma once
// The Find Files window: the criteria, results listed while they are found (the search
// runs as a job of the program's job list and can be stopped), and commands on the
// selected results: show in the panel, copy or move to a folder, move to the trash.
#include "FileFinder.h"

#include <QDialog>
#include <QMutex>
#include <QPointer>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace biv {

class cJob;

class fFindFiles : public QDialog {
    Q_OBJECT
public:
    // target gives the folder Copy and Move offer (the other panel's); reveal shows a file
    // in the active panel.
    fFindFiles(const QString& folder, std::function<QString()> target = {},
               std::function<void(const QString&)> reveal = {}, QWidget* parent = nullptr);
    ~fFindFiles() override;
    // Feed to Panel: shows the results in the active panel as a list of the real files
    // (root is the folder searched; the button shows only when this is set), and the
    // window closes.
    void setFeed(std::function<void(const QString& root, const QStringList& paths)> feed);
    void feedToPanel();

    FindOptions options() const;
    void setOptions(const FindOptions& o);
    void start();
    void stop();
    bool isRunning() const;
    QStringList results() const;
    QListWidget* resultList() const { return m_list; }
    QString statusText() const;
    // On the selected results.
    void copySelected(const QString& folder, bool move);
    void trashSelected();

signals:
    void searchFinished();

private:
    void addResults(const QStringList& paths);
    struct Channel {
        QMutex mutex;
        fFindFiles* window = nullptr;
    };
    std::shared_ptr<Channel> m_channel;
    QPointer<cJob> m_job;
    std::function<QString()> m_target;
    std::function<void(const QString&)> m_reveal;
    std::function<void(const QString&, const QStringList&)> m_feed;
    QString m_searchedRoot;
    QPushButton* m_feedButton;
    QLineEdit* m_folder;
    QLineEdit* m_name;
    QCheckBox* m_nameRegex;
    QLineEdit* m_text;
    QCheckBox* m_textCase;
    QCheckBox* m_textRegex;
    QComboBox* m_encoding;
    QCheckBox* m_binary;
    QSpinBox* m_minKb;
    QSpinBox* m_maxKb;
    QSpinBox* m_days;
    QSpinBox* m_depth;
    QCheckBox* m_follow;
    QCheckBox* m_oneFs;
    QListWidget* m_list;
    QLabel* m_status;
    QPushButton* m_start;
    QPushButton* m_stop;
};

} // namespace biv
