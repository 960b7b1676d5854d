#pragma once
// Long archive work (extraction, packing, rewriting an archive) as jobs of the program:
// each runs on a thread of its own, owned by the job registry, with progress, pause and a
// cancel that takes effect within half a second. Writes to one archive go through that
// archive's queue, one after another. The window that started a job only observes it: when
// the job ends, done() runs on the user-interface thread if that window still exists, and
// closing the window (or the program) never pulls the work out from under itself.
#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace biv {
class cJob;
struct JobResult;
} // namespace biv

namespace mArcWork {

// work runs on the job's thread under a work control (biv::arc::WorkControl) that follows
// the job: the archive layer checks it for cancel, reports progress to it and asks its
// questions (passwords, overwriting) through it, window-modally on observer. work gives
// false when it failed (the job's error text is then set through cJob::fail).
biv::cJob* Start(const QString& title, const QString& queue, QWidget* observer,
                 std::function<bool(biv::cJob& job)> work,
                 std::function<void(const biv::JobResult& result)> done = nullptr);

// The progress window of a packing job: its caption, bar, the file being worked on and Cancel,
// which cancels the job; it goes when the job ends.
void ShowProgressWindow(biv::cJob* job, const QString& caption, QWidget* parent);

} // namespace mArcWork
