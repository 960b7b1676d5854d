#pragma once
// The program's windows, each created once at start in a fixed order and reached by the
// others through this one owner; closing a window other than the main one only hides it.
#include <memory>

namespace fonaro {

class Form1;
class Form2;
class Form3;
class Form4;
class ReportForm;
class Sobre;
class Form7;
class Form8;
class FormBar;
class Form10;

class App {
public:
    // Creates every window of the build; the database must be open.
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    static App* instance();

    Form1* form1 = nullptr;
    Form2* form2 = nullptr;
    Form3* form3 = nullptr; // server build only
    Form4* form4 = nullptr;
    ReportForm* form5 = nullptr;
    ReportForm* form6 = nullptr;
    Sobre* sobre = nullptr;
    Form7* form7 = nullptr;
    Form8* form8 = nullptr;
    FormBar* formBar = nullptr; // server build only
    Form10* form10 = nullptr;   // server build only

    // Ends every statement on the database (register table, list and search queries), so
    // that the file can be replaced or rewritten; reopenTables() opens them again.
    void closeTables();
    void reopenTables();
    // Hides every window but the export window (during compaction).
    void hideWindows();
    // From now on closing the main window, SIGTERM or SIGINT end the event loop (the program),
    // whatever the other windows are doing; work still running is then cancelled when the
    // windows go.
    void endWithMainWindow();
};

inline App& app() {
    return *App::instance();
}

} // namespace fonaro
