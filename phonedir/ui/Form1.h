#pragma once
// The main window: four big buttons and the main menu. Its place on the screen is kept
// in the settings file; closing it ends the program.
#include <QMainWindow>

class QAction;
class QToolButton;

namespace fonaro {

class Form1 : public QMainWindow {
    Q_OBJECT
public:
    Form1();

    static QString caption();

    QToolButton* lista = nullptr;
    QToolButton* cadastro = nullptr;
    QToolButton* pesquisa = nullptr;
    QToolButton* impressao = nullptr;

    QAction* mnuLista = nullptr;
    QAction* mnuCadastro = nullptr; // server build only
    QAction* mnuPesquisa = nullptr;
    QAction* mnuImpressao = nullptr;
    QAction* mnuAtualizar = nullptr;
    QAction* mnuFechar = nullptr;
    QAction* mnuConfigurar = nullptr;
    QAction* mnuCompactar = nullptr; // server build only
    QAction* mnuExportar = nullptr;  // server build only
    QAction* mnuSobre = nullptr;
    QAction* mnuAjuda = nullptr;

    void listaClick();
    void cadastroClick();
    void pesquisaClick();
    void impressaoClick();
    void atualizarClick();
    void configurarClick();
    void compactarClick();
    void exportarClick();
    // Ends the program as closing the window does, also while the window is hidden (during
    // and after a compaction), when a close would not reach it.
    void endProgram();

signals:
    // The window was closed and its place saved: the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void placeFromSettings();
    bool m_ended = false;
};

} // namespace fonaro
