#pragma once
// What a drag of files that a job is still making carries: the URLs of the copies the job
// makes in a private staging folder. The drag starts at once; a drop asks for the URLs and
// gets them only once the job has made the copies whole (the event loop runs meanwhile and
// the caller's window cannot be deleted under the wait). A failed or cancelled job gives no
// URLs, so nothing is dropped.
#include "jobs/Job.h"
#include "jobs/JobRegistry.h"

#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <memory>

namespace biv {

class cStagedCopies : public QMimeData {
public:
    // ok is set by the job's owner when the job has ended well.
    cStagedCopies(cJob* job, QList<QUrl> urls, std::shared_ptr<bool> ok, QWidget* caller)
        : m_job(job), m_urls(std::move(urls)), m_ok(std::move(ok)), m_caller(caller) {}
    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
    bool hasFormat(const QString& mime) const override { return mime == QLatin1String("text/uri-list"); }

protected:
    QVariant retrieveData(const QString& mime, QMetaType) const override {
        if (mime != QLatin1String("text/uri-list"))
            return {};
        if (m_job && !m_job->isFinished())
            waitForJob(m_job, m_caller);
        if (!*m_ok)
            return {};
        QVariantList list;
        for (const QUrl& u : m_urls)
            if (QFileInfo::exists(u.toLocalFile()))
                list << u;
        return list;
    }

private:
    QPointer<cJob> m_job;
    QList<QUrl> m_urls;
    std::shared_ptr<bool> m_ok;
    QPointer<QWidget> m_caller;
};

} // namespace biv
