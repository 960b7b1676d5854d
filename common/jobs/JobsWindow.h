#pragma once
// The Jobs window: every job of the registry, running, queued and lately finished, with
// its progress, speed and state, Pause/Resume and Cancel for the selected ones, and for a
// failed job which file failed and why. cJobsIndicator is the status-bar button that
// shows how many jobs run and opens the window.
#include "JobRegistry.h"

#include <QHash>
#include <QToolButton>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace biv {

class cJobsWindow : public QWidget {
    Q_OBJECT
public:
    explicit cJobsWindow(cJobRegistry* registry, QWidget* owner = nullptr);
    // Shows the one Jobs window of the program (made on first use), in front.
    static cJobsWindow* showJobs(QWidget* owner);

    QTreeWidget* list() const { return m_list; }
    // The row of a job (nullptr when it is not listed).
    QTreeWidgetItem* rowOf(cJob* job) const;

    // "12.5 MB/s", "830 KB/s".
    static QString speedText(double bytesPerSecond);

private:
    void addRow(cJob* job);
    void removeRow(cJob* job);
    void refresh();
    void updateRow(QTreeWidgetItem* item, cJob* job);
    void updateButtons();
    QList<cJob*> selectedJobs() const;

    QPointer<cJobRegistry> m_registry;
    QTreeWidget* m_list;
    QLabel* m_details;
    QPushButton* m_pause;
    QPushButton* m_cancel;
    QPushButton* m_clear;
    QTimer* m_timer;
    QHash<cJob*, QTreeWidgetItem*> m_rows;
};

class cJobsIndicator : public QToolButton {
    Q_OBJECT
public:
    explicit cJobsIndicator(cJobRegistry* registry, QWidget* parent = nullptr);
    // "No jobs", "1 job running", "3 jobs running, 1 queued".
    static QString textFor(int running, int queued);

private:
    void update();
    QPointer<cJobRegistry> m_registry;
};

} // namespace biv
