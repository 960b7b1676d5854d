/*
 * Multi-rename window. Each change to an input builds a new plan with planRenames from the current
 * names and the options read from the widgets, and refills the old/new preview table from it.
 * Rename plans again and hands that plan to executePlan. On success it stores the result in a
 * single process-wide slot and updates m_names to the new names. Undo gives that stored result to
 * undoRenames, but only in a window opened on the same folder, and then empties the slot so each
 * rename is undone at most once.
 */
#include "fMultiRename.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace biv {

namespace {
// The last multi-rename, for Undo: its folder and what it did.
struct LastRename {
    QString folder;
    RenameResult result;
};
// A function-local static, so the record outlives the window that made it and is shared by every
// window in the process. A window opened later on the same folder can therefore still undo.
LastRename& lastRename() {
    static LastRename last;
    return last;
}

// Shows line feeds and carriage returns as a backslash plus n or r, so a name like "line", line
// feed, "break" fits on one table row as line\nbreak. The name itself is left as it is.
QString shown(QString n) {
    return n.replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"));
}
} // namespace

fMultiRename::fMultiRename(const QString& folder, const QStringList& names, QWidget* parent)
    : QDialog(parent), m_folder(folder), m_names(names) {
    setObjectName(QStringLiteral("fMultiRename"));
    setWindowTitle(QStringLiteral("Multi-Rename"));
    m_mask = new QLineEdit(QStringLiteral("[N].[E]"), this);
    m_mask->setToolTip(QStringLiteral("[N] name, [N2-5] characters 2 to 5, [E] extension, [C] counter, "
                                      "[Y] [M] [D] date, [[ and ]] brackets"));
    m_search = new QLineEdit(this);
    m_replace = new QLineEdit(this);
    m_regex = new QCheckBox(QStringLiteral("Regular e&xpression"), this);
    m_case = new QCheckBox(QStringLiteral("Match &case"), this);
    // Search matching is case sensitive until the box is cleared.
    m_case->setChecked(true);
    m_caseChange = new QComboBox(this);
    m_caseChange->addItems({QStringLiteral("Unchanged"), QStringLiteral("lower case"),
                            QStringLiteral("UPPER CASE"), QStringLiteral("Title Case")});
    m_start = new QSpinBox(this);
    m_start->setRange(-1000000, 1000000);
    m_start->setValue(1);
    m_step = new QSpinBox(this);
    m_step->setRange(-1000, 1000);
    m_step->setValue(1);
    m_width = new QSpinBox(this);
    m_width->setRange(1, 10);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Mask:"), m_mask);
    auto* sr = new QHBoxLayout;
    sr->addWidget(m_search);
    sr->addWidget(new QLabel(QStringLiteral("&with:"), this));
    sr->addWidget(m_replace);
    form->addRow(QStringLiteral("&Replace:"), sr);
    auto* opts = new QHBoxLayout;
    opts->addWidget(m_regex);
    opts->addWidget(m_case);
    opts->addWidget(new QLabel(QStringLiteral("C&ase:"), this));
    opts->addWidget(m_caseChange);
    opts->addStretch();
    form->addRow(QString(), opts);
    auto* counter = new QHBoxLayout;
    counter->addWidget(new QLabel(QStringLiteral("start"), this));
    counter->addWidget(m_start);
    counter->addWidget(new QLabel(QStringLiteral("step"), this));
    counter->addWidget(m_step);
    counter->addWidget(new QLabel(QStringLiteral("digits"), this));
    counter->addWidget(m_width);
    counter->addStretch();
    form->addRow(QStringLiteral("Counter [C]:"), counter);
    m_table = new QTableWidget(0, 2, this);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Old name"), QStringLiteral("New name")});
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_message = new QLabel(this);
    m_message->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(this);
    m_rename = buttons->addButton(QStringLiteral("&Rename"), QDialogButtonBox::ActionRole);
    m_undo = buttons->addButton(QStringLiteral("&Undo"), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Close);
    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addWidget(m_table, 1);
    box->addWidget(m_message);
    box->addWidget(buttons);
    resize(720, 480);

    // Every input re-runs updatePreview, so m_plan and the table always match the fields as they
    // are now.
    for (QLineEdit* e : {m_mask, m_search, m_replace})
        connect(e, &QLineEdit::textChanged, this, &fMultiRename::updatePreview);
    for (QCheckBox* c : {m_regex, m_case})
        connect(c, &QCheckBox::toggled, this, &fMultiRename::updatePreview);
    connect(m_caseChange, &QComboBox::currentIndexChanged, this, &fMultiRename::updatePreview);
    for (QSpinBox* s : {m_start, m_step, m_width})
        connect(s, &QSpinBox::valueChanged, this, &fMultiRename::updatePreview);
    connect(m_rename, &QPushButton::clicked, this, &fMultiRename::doRename);
    connect(m_undo, &QPushButton::clicked, this, &fMultiRename::doUndo);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Undo is offered only if the last recorded rename was in this same folder and succeeded.
    m_undo->setEnabled(lastRename().folder == m_folder && lastRename().result.ok);
    updatePreview();
}

RenameOptions fMultiRename::options() const {
    RenameOptions o;
    o.mask = m_mask->text();
    o.search = m_search->text();
    o.replace = m_replace->text();
    o.regex = m_regex->isChecked();
    o.caseSensitive = m_case->isChecked();
    // The combo box index is cast straight to the enum, so the items added in the constructor must
    // keep the enum's order: Unchanged, lower, upper, title.
    o.caseChange = RenameOptions::Case(m_caseChange->currentIndex());
    o.counterStart = m_start->value();
    o.counterStep = m_step->value();
    o.counterWidth = m_width->value();
    return o;
}

QString fMultiRename::messageText() const {
    return m_message->text();
}

void fMultiRename::updatePreview() {
    m_plan = planRenames(m_folder, m_names, options());
    // Clears every row and builds the table again, one row per plan item, so rows never go stale.
    m_table->setRowCount(0);
    int problems = 0;
    for (const RenameItem& i : m_plan.items) {
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        auto* o = new QTableWidgetItem(shown(i.oldName));
        auto* n = new QTableWidgetItem(shown(i.newName));
        // A refused name colours both cells red and puts the reason in their tool tips. It also
        // counts toward the message.
        if (!i.problem.isEmpty()) {
            ++problems;
            for (QTableWidgetItem* it : {o, n}) {
                it->setForeground(Qt::red);
                it->setToolTip(i.problem);
            }
        }
        m_table->setItem(row, 0, o);
        m_table->setItem(row, 1, n);
    }
    // Message priority: a plan-wide error first, then the number of refused names, and otherwise
    // "changes of total", for example 3 of 5 file(s).
    if (!m_plan.error.isEmpty())
        m_message->setText(m_plan.error);
    else if (problems)
        m_message->setText(
            QStringLiteral("%1 new name(s) in red are not allowed (point at them for the reason); "
                           "nothing is renamed until they are mended.")
                .arg(problems));
    else
        m_message->setText(
            QStringLiteral("%1 of %2 file(s) get a new name.").arg(m_plan.changes()).arg(m_names.size()));
    // Renaming needs a valid plan that changes at least one name, so a plan with no changes leaves
    // the button off.
    m_rename->setEnabled(m_plan.isValid() && m_plan.changes() > 0);
}

void fMultiRename::doRename() {
    // Plans again instead of using m_plan, because files in the folder may have changed since the
    // preview was built.
    const RenamePlan plan = planRenames(m_folder, m_names, options()); // the folder may have changed
    const RenameResult r = executePlan(m_folder, plan);
    if (!r.ok) {
        // updatePreview sets its own message, so it runs first and the error text then replaces
        // that message.
        updatePreview();
        m_message->setText(r.error + QStringLiteral(" Nothing was renamed."));
        return;
    }
    // Replaces any earlier record, so only the latest successful rename can be undone.
    lastRename() = {m_folder, r};
    // Swaps each old name for its new one in m_names, so the next preview starts from the names
    // the files have now.
    for (const RenameItem& i : plan.items)
        m_names.replace(m_names.indexOf(i.oldName), i.newName);
    updatePreview();
    // Set after updatePreview so it is not overwritten.
    m_message->setText(QStringLiteral("%1 file(s) renamed.").arg(r.done.size()));
    m_undo->setEnabled(true);
}

void fMultiRename::doUndo() {
    LastRename& last = lastRename();
    // The same test that enabled the button; a click is ignored if the record belongs to another
    // folder or has been used.
    if (last.folder != m_folder || !last.result.ok)
        return;
    const RenameResult r = undoRenames(m_folder, last.result);
    if (!r.ok) {
        m_message->setText(r.error + QStringLiteral(" Nothing was undone."));
        return;
    }
    // Each done pair is (old, new): the new name is looked up in m_names and its old name
    // restored. A name that is no longer listed is skipped.
    for (const auto& p : last.result.done) {
        const qsizetype at = m_names.indexOf(p.second);
        if (at >= 0)
            m_names.replace(at, p.first);
    }
    // Emptying the record makes a second undo impossible from this window or any other.
    last = {};
    m_undo->setEnabled(false);
    updatePreview();
    m_message->setText(QStringLiteral("%1 file(s) have their old names again.").arg(r.done.size()));
}

} // namespace biv
