#pragma once
// The list window: one tab for all contacts, one for names that begin with a digit and
// one per letter, each showing its rows in a grid read as it scrolls.
#include "ContactQueryModel.h"
#include "Widgets.h"

class QLabel;
class QPushButton;
class QTabBar;
class QTableView;
class QToolButton;

namespace fonaro {

class Job;

class Form2 : public RampWidget {
    Q_OBJECT
public:
    Form2();

    ContactQueryModel* Query1 = nullptr;
    Navigator* DBNavigator1 = nullptr;
    QToolButton* visualizarSelecionada = nullptr; // "Visualizar lista selecionada"
    QToolButton* visualizarTodos = nullptr;       // "Vizualizar todos"
    QPushButton* compack = nullptr;               // never visible: runs the compaction
    QTabBar* PageControl1 = nullptr;
    QTableView* DBGrid1 = nullptr;
    QLabel* StatusBar1 = nullptr;

    int activeTab() const;
    // Makes a tab the shown one as the window itself does (the status text stays).
    void showTab(int tab);
    QString statusText() const;

    void closeQuery();
    // Runs the shown tab's statement again.
    void reloadQuery();

    void visualizarSelecionadaClick();
#ifdef FONARO_SERVER
    // Starts the compaction and returns; compactionEnded() tells when it is over.
    void compackClick();
    void cancelCompaction();
    bool compacting() const {
        return m_compaction != CompactionIdle;
    }
#endif

signals:
    void compactionEnded();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void tabChanged(int tab);
    void runTab(int tab);
    void navigate(Navigator::Button b);
    void updateNavigator();
#ifdef FONARO_SERVER
    void compactTables();
    void endCompaction(bool ok, const QString& error);
    enum Compaction { CompactionIdle, CompactionPreparing, CompactionRunning };
    Compaction m_compaction = CompactionIdle;
    bool m_compactionCancelled = false;
    Job* m_compactionJob = nullptr;
#endif

    bool m_bySelf = false;
    bool m_placed = false;
    int m_shownTab = -1;
};

} // namespace fonaro
