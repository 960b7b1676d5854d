/*
 * Implements the remote session over SFTP with libssh, keeping every libssh call on one worker
 * thread while the UI thread waits. Each public method builds a lambda and hands it to run().
 * run() queues the lambda on Worker's task list and spins a nested QEventLoop, with a watchdog
 * that shuts the socket on cancel or on server silence. The worker posts log lines, progress and
 * questions back as queued calls. Listings are fetched with raw byte names, turned into cFTPList
 * tables and cached per folder. Transfers write a hidden part file that is renamed into place and
 * can be continued. m_waitDepth stops a second command from starting while one waits, and
 * m_opDepth groups commands into one operation with shared counters.
 */
#include "SftpSession.h"

#include "FTPProto.h"
#include "SftpNames.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

const QColor cSftpSession::Blue(0, 0, 255);
const QColor cSftpSession::Black(0, 0, 0);
const QColor cSftpSession::Red(255, 0, 0);
const QColor cSftpSession::Magenta(255, 0, 255);

namespace {
constexpr qint64 kCancelGrace = 250;   // ms a cancelled worker may take before its socket is shut
constexpr qint64 kProgressEvery = 100; // ms between progress reports
constexpr int kWriteChunk = 64 * 1024;
constexpr int kCheckTail = 64 * 1024; // bytes compared before a part is continued

// The umask can only be read by setting it, so it is swapped out and back once. The static keeps
// that first result, so later calls never touch the process mask again.
mode_t currentUmask() {
    static const mode_t mask = [] {
        const mode_t m = ::umask(022);
        ::umask(m);
        return m;
    }();
    return mask;
}

QString quoted(const QString& s) {
    return u'\'' + s + u'\'';
}

QString shown(const QByteArray& raw) {
    return SftpNameFromBytes(raw);
}

QByteArray withSlash(QByteArray p) {
    if (!p.endsWith('/'))
        p += '/';
    return p;
}

// report.pdf becomes .report.pdf.bivpart. The part is hidden and sits in the target's own folder,
// so the final rename stays within that folder.
QByteArray partName(const QByteArray& base) {
    return '.' + base + ".bivpart";
}

// A folder with mode 0755 gives drwxr-xr-x. The mask 0400 >> i walks from owner read down to other
// execute, matching rwx[i].
QString permText(uint32_t mode, uint8_t type) {
    QString s;
    s += type == SSH_FILEXFER_TYPE_DIRECTORY ? u'd' : type == SSH_FILEXFER_TYPE_SYMLINK ? u'l' : u'-';
    const char* rwx = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        s += (mode & (0400 >> i)) ? QLatin1Char(rwx[i]) : QLatin1Char('-');
    return s;
}

// Blocks that are all zero are never written, in either direction; the final size setting leaves
// holes in their place.
bool allZero(const char* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

// pwrite may write less than asked or be interrupted by a signal, so it is repeated until all n
// bytes are at off. Any other error returns false and leaves errno for the caller's message.
bool writeAll(int fd, const char* p, qint64 n, qint64 off) {
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, size_t(n), off);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= w;
        off += w;
    }
    return true;
}
} // namespace

// The session's own known-hosts file, where keys the user trusts always are appended. It falls
// back to ~/.config when no config location is known.
QString SftpKnownHostsPath() {
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/bivantrol/known_hosts");
}

// One entry of a listing as the server sent it.
struct RawEntry {
    QByteArray name, link;
    uint8_t type = SSH_FILEXFER_TYPE_UNKNOWN;
    // -1 stands for a size the server did not send; mtime uses -1 the same way.
    qint64 size = -1;
    qint64 mtime = -1;
    uint32_t perms = 0;
    // Set only for a symlink whose target, by stat, is a folder. Such a link is listed as a
    // folder.
    bool linkToFolder = false;
};

// One cached folder. raw and entries hold, at each row's index, the bytes and attributes as
// listed, which later commands use instead of re-encoding the displayed name.
struct cSftpSession::Listed {
    std::shared_ptr<cFTPList> list;
    QList<QByteArray> raw;
    QList<RawEntry> entries;
};

// ---------------------------------------------------------------- the worker

struct cSftpSession::Worker {
    cSftpSession* q;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    // Filled by push on the UI thread and emptied by loop on the worker, always under mutex.
    std::deque<std::function<void()>> tasks;
    bool stop = false;

    // Touched only on the worker thread, except in the destructor after join.
    ssh_session ssh = nullptr;
    sftp_session sftp = nullptr;
    std::atomic<int> fd{-1}; // the connection's socket, for the watchdog to shut
    // Our descriptor of the socket, closed by us alone. libssh gets a copy of its own
    // (sshFd), which it closes on a lost connection but not always when it is freed: were
    // it handed ours, the number could be closed twice, the second time when it already
    // names a file that another thread has opened since.
    int ownFd = -1;
    int sshFd = -1;
    // cancel ends the current operation and is reset per operation. closing means the session is
    // going away, and also ends a question still open. asking pauses the silence watchdog while
    // the user answers. lost marks the connection as dead, so it is freed without a polite
    // disconnect.
    std::atomic<bool> cancel{false}, closing{false}, asking{false}, lost{false};
    // The clock time, in ms, at which the worker last saw progress; run's watchdog compares it
    // with the wait time.
    std::atomic<qint64> activity{0};
    QElapsedTimer clock;

    // Set by the UI thread before the worker uses them.
    QString knownUser, knownOwn, keyFolder, ciphers;
    bool useAgent = true;
    // The read pipeline: the size of each read request and how many may be in flight.
    // SetReadPipeline keeps both within bounds.
    int requestBytes = 64 * 1024, outstanding = 32;
    QString error; // read by the UI thread once the task is over

    // Transfer progress of the operation under way.
    qint64 batchDone = 0, batchTotal = 0, lastReport = -kProgressEvery;

    // The thread starts at once and sleeps in loop until a task is pushed.
    explicit Worker(cSftpSession* owner) : q(owner) {
        clock.start();
        thread = std::thread([this] { loop(); });
    }
    // stop is set under the lock so loop sees it, and the socket is shut so a task blocked inside
    // libssh returns. join waits for that task. Only then does closeSsh free the libssh objects,
    // with no other thread using them. Tasks still queued are dropped, since loop checks stop
    // before taking one.
    ~Worker() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        cancel = true;
        closing = true;
        shutSocket();
        wake.notify_all();
        thread.join();
        closeSsh();
    }
    void loop() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stop || !tasks.empty(); });
                if (stop)
                    return;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            // The task runs outside the lock, so push on the UI thread never waits behind a long
            // transfer.
            task();
        }
    }
    void push(std::function<void()> task) {
        {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(task));
        }
        wake.notify_all();
    }
    // The socket is shut down rather than closed: the number stays owned, while every blocked read
    // or write on it returns at once.
    void shutSocket() {
        const int s = fd.load();
        if (s >= 0)
            ::shutdown(s, SHUT_RDWR);
    }
    void touch() { activity = clock.elapsed(); }
    bool cancelled() const { return cancel.load() || closing.load(); }

    // --- to the UI thread
    void post(std::function<void()> fn) { QMetaObject::invokeMethod(q, std::move(fn), Qt::QueuedConnection); }
    void log(const QColor& colour, const QString& text) {
        cSftpSession* s = q;
        post([s, colour, text] { s->logLineUi(colour, text); });
    }
    void status(const QString& text) {
        cSftpSession* s = q;
        post([s, text] { emit s->statusChanged(text, 1); });
    }
    // Asks on the UI thread and waits for the answer, or for a cancel.
    template <class R> bool ask(std::function<R()> question, R* answer) {
        struct Slot {
            std::mutex m;
            std::condition_variable cv;
            bool done = false;
            R value{};
        };
        auto slot = std::make_shared<Slot>();
        asking = true;
        post([slot, question] {
            R v = question();
            std::lock_guard lock(slot->m);
            slot->value = v;
            slot->done = true;
            slot->cv.notify_all();
        });
        std::unique_lock lock(slot->m);
        while (!slot->done) {
            if (closing.load()) {
                asking = false;
                return false;
            }
            slot->cv.wait_for(lock, std::chrono::milliseconds(100));
        }
        asking = false;
        // Resets the silence clock, so the time the user spent answering does not count against
        // the server.
        touch();
        *answer = slot->value;
        return true;
    }
    // Returns false both on a cancelled prompt and when closing ends the wait. out is set only
    // when an answer came back.
    bool askSecret(const QString& title, const QString& prompt, QString* out) {
        cSftpSession* s = q;
        struct Answer {
            bool ok = false;
            QString text;
        };
        Answer a;
        if (!ask<Answer>(
                [s, title, prompt] {
                    Answer r;
                    r.ok = s->m_ui->AskSecret(title, prompt, r.text);
                    return r;
                },
                &a))
            return false;
        *out = a.text;
        return a.ok;
    }
    // Sends at most one report per 100 ms unless force is set. The total adds the bytes of
    // finished files (batchDone) to this file's bytes. Both maximums are kept at 1 or more, so an
    // empty file or an unknown total still gives a valid range.
    void progress(qint64 fileDone, qint64 fileSize, bool force) {
        const qint64 now = clock.elapsed();
        if (!force && now - lastReport < kProgressEvery)
            return;
        lastReport = now;
        cSftpSession* s = q;
        const double total = double(batchDone + fileDone), totalMax = double(batchTotal);
        post([s, fileDone, fileSize, total, totalMax] {
            emit s->fileProgress(double(fileDone), double(qMax<qint64>(fileSize, 1)));
            emit s->totalProgress(total, qMax(totalMax, 1.0));
        });
    }

    // --- errors
    QString sftpError() {
        // A lost or closed connection is checked first, because the SFTP status is stale then.
        // This path also sets lost, so run reports the disconnect afterwards.
        if (lost.load() || !ssh || !ssh_is_connected(ssh)) {
            lost = true;
            return QStringLiteral("The connection was closed: %1")
                .arg(QString::fromUtf8(ssh ? ssh_get_error(ssh) : ""));
        }
        // -1 when no SFTP session exists, which falls through to the general message.
        switch (sftp ? sftp_get_error(sftp) : -1) {
        case SSH_FX_EOF:
            return QStringLiteral("Unexpected end of file");
        case SSH_FX_NO_SUCH_FILE:
            return QStringLiteral("No such file or folder");
        case SSH_FX_PERMISSION_DENIED:
            return QStringLiteral("Permission denied");
        case SSH_FX_FILE_ALREADY_EXISTS:
            return QStringLiteral("It exists already");
        case SSH_FX_WRITE_PROTECT:
            return QStringLiteral("Write protected");
        case SSH_FX_NO_MEDIA:
            return QStringLiteral("No media");
        default:
            return QStringLiteral("The server refused it (%1)").arg(QString::fromUtf8(ssh_get_error(ssh)));
        }
    }
    // Stores the text for run, which copies it into m_lastError, logs it in red, and returns false
    // so callers can write return fail(...).
    bool fail(const QString& what) {
        error = what;
        log(Red, what);
        return false;
    }

    // --- connection
    void closeSsh() {
        if (sftp)
            sftp_free(sftp);
        sftp = nullptr;
        if (ssh) {
            // A connection already lost gets no disconnect message; it is only freed.
            if (ssh_is_connected(ssh) && !lost.load())
                ssh_disconnect(ssh);
            ssh_free(ssh);
        }
        ssh = nullptr;
        fd = -1;
        // libssh's copy is closed here if libssh left it open: then the number still names
        // our socket. Once closed by libssh it may name anything, and is left alone.
        struct stat theirs {}, ours {};
        if (sshFd >= 0 && ownFd >= 0 && ::fstat(sshFd, &theirs) == 0 && ::fstat(ownFd, &ours) == 0 &&
            theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino)
            ::close(sshFd);
        sshFd = -1;
        // ownFd is always closed here, last, since this code alone opened it.
        if (ownFd >= 0)
            ::close(ownFd);
        ownFd = -1;
    }
    int openSocket(const QByteArray& host, unsigned port, int timeoutSec, QString* why);
    bool connect(const FTPSettings s, QString* home, QString* fingerprint);
    bool checkHostKey(const QString& host, int port, QString* fingerprint);
    bool authenticate(const FTPSettings& s);
    bool tryKey(const QString& path, bool explicitFile);
    bool tryPassword(const FTPSettings& s, bool* asked);
    bool tryKeyboard(const FTPSettings& s);

    // --- operations (raw paths)
    bool list(const QByteArray& folder, QList<RawEntry>* out, QStringList* skipped);
    // With the size, time and permissions known from a listing no extra request asks for them.
    bool download(const QByteArray& remote, const QByteArray& local, qint64 sizeHint, qint64 mtimeHint = -1,
                  qint64 permsHint = -1);
    bool upload(const QByteArray& local, const QByteArray& remote);
    bool removeTree(const QByteArray& path, bool folder, int* done, QStringList* failures);
    bool renameOver(const QByteArray& from, const QByteArray& to);
};

// Works on its own copy of the settings, taken on the UI thread, so the worker never reads the
// shared settings while the window may change them. Every failure after ssh_new calls closeSsh, so
// no half-built session survives.
bool cSftpSession::Worker::connect(const FTPSettings s, QString* home, QString* fingerprint) {
    closeSsh();
    lost = false;
    error.clear();
    ssh = ssh_new();
    if (!ssh)
        return fail(QStringLiteral("The SSH library could not start a session."));
    const QByteArray host = s.FTPHost.toUtf8();
    // A port of zero or less means 22.
    const unsigned int port = unsigned(s.FTPPort > 0 ? s.FTPPort : 22);
    // The wait time becomes both the connect deadline and libssh's timeout, at least 1 second.
    const long timeout = qMax(1, s.FTPWaitTime);
    const int no = 0;
    ssh_options_set(ssh, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(ssh, SSH_OPTIONS_PORT, &port);
    ssh_options_set(ssh, SSH_OPTIONS_TIMEOUT, &timeout);
    // libssh does not read ~/.ssh/config, so only the options set here apply.
    ssh_options_set(ssh, SSH_OPTIONS_PROCESS_CONFIG, &no);
    if (!s.FTPUser.isEmpty())
        ssh_options_set(ssh, SSH_OPTIONS_USER, s.FTPUser.toUtf8().constData());
    // Both files are consulted. The own file is passed as the global one, and keys trusted always
    // are appended to it by checkHostKey.
    ssh_options_set(ssh, SSH_OPTIONS_KNOWNHOSTS, QFile::encodeName(knownUser).constData());
    ssh_options_set(ssh, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, QFile::encodeName(knownOwn).constData());
    if (!ciphers.isEmpty()) {
        ssh_options_set(ssh, SSH_OPTIONS_CIPHERS_C_S, ciphers.toUtf8().constData());
        ssh_options_set(ssh, SSH_OPTIONS_CIPHERS_S_C, ciphers.toUtf8().constData());
    }
    log(Black, QStringLiteral("Connecting to %1 port %2 (SFTP)").arg(s.FTPHost).arg(port));
    touch();
    // Our own socket: a cancel can shut it while the server has not answered yet.
    QString why;
    // The TCP connection is made here rather than by libssh, so the watchdog can shut the socket
    // while the server has not answered yet.
    int sock = openSocket(host, port, int(timeout), &why);
    if (sock < 0) {
        closeSsh();
        return fail(QStringLiteral("Could not connect to %1: %2").arg(s.FTPHost, why));
    }
    ownFd = sock;
    // libssh gets a duplicate, so closing its copy never closes ownFd. CLOEXEC keeps it out of
    // child processes.
    int theirs = ::fcntl(sock, F_DUPFD_CLOEXEC, 0);
    if (theirs < 0) {
        const QString e = QString::fromLocal8Bit(strerror(errno));
        closeSsh();
        return fail(QStringLiteral("Could not connect to %1: %2").arg(s.FTPHost, e));
    }
    sshFd = theirs;
    ssh_options_set(ssh, SSH_OPTIONS_FD, &theirs);
    if (ssh_connect(ssh) != SSH_OK) {
        const QString e = QString::fromUtf8(ssh_get_error(ssh));
        closeSsh();
        return fail(QStringLiteral("Could not connect to %1: %2").arg(s.FTPHost, e));
    }
    touch();
    // A cancel during the handshake need not make ssh_connect fail, so it is checked again here.
    if (cancelled()) {
        closeSsh();
        return fail(QStringLiteral("Connecting was cancelled."));
    }
    if (const char* banner = ssh_get_serverbanner(ssh))
        log(Black, QString::fromUtf8(banner));
    // The host key is checked before any credential is sent, so a refused key sends nothing.
    if (!checkHostKey(s.FTPHost, int(port), fingerprint) || !authenticate(s)) {
        closeSsh();
        return false;
    }
    sftp = sftp_new(ssh);
    if (!sftp || sftp_init(sftp) != SSH_OK) {
        const QString e = QString::fromUtf8(ssh_get_error(ssh));
        closeSsh();
        return fail(QStringLiteral("The server offers no SFTP: %1").arg(e));
    }
    // The canonical form of . is the logon folder. Without an answer, / is used.
    char* h = sftp_canonicalize_path(sftp, ".");
    *home = h ? shown(QByteArray(h)) : QStringLiteral("/");
    ssh_string_free_char(h);
    log(Black, QStringLiteral("SFTP version %1 ready.").arg(sftp_server_version(sftp)));
    return true;
}

// Tries each resolved address in turn with a non-blocking connect, polling in 100 ms steps so a
// cancel or the deadline ends the wait. One deadline covers all addresses. fd holds the socket
// while it is connecting, so the watchdog can shut it, and holds the final socket on success.
// Returns -1 with a reason in why.
int cSftpSession::Worker::openSocket(const QByteArray& host, unsigned port, int timeoutSec, QString* why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int r = ::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &list);
    if (r != 0) {
        *why = QString::fromLocal8Bit(gai_strerror(r));
        return -1;
    }
    const qint64 deadline = clock.elapsed() + qint64(timeoutSec) * 1000;
    int sock = -1;
    *why = QStringLiteral("no address");
    for (addrinfo* a = list; a && sock < 0 && !cancelled(); a = a->ai_next) {
        const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0)
            continue;
        fd = s;
        // A connect that succeeds at once gives 0; the usual case is EINPROGRESS.
        int err = ::connect(s, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (err == EINPROGRESS) {
            // Counts as a timeout unless poll reports the socket writable. In that case SO_ERROR
            // gives the real outcome, e.g. ECONNREFUSED.
            err = ETIMEDOUT;
            while (!cancelled() && clock.elapsed() < deadline) {
                pollfd p{s, POLLOUT, 0};
                if (::poll(&p, 1, 100) > 0) {
                    socklen_t len = sizeof err;
                    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                        err = errno;
                    break;
                }
            }
        }
        // fd is cleared before a failed socket is closed, so the watchdog never shuts a number
        // that may be reused.
        fd = -1;
        if (err == 0 && !cancelled()) {
            ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) & ~O_NONBLOCK);
            const int one = 1;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            sock = s;
            fd = s;
        } else {
            *why = cancelled() ? QStringLiteral("cancelled") : QString::fromLocal8Bit(strerror(err));
            ::close(s);
        }
    }
    ::freeaddrinfo(list);
    return sock;
}

// Computes the SHA256 fingerprint, then asks libssh how the key compares with the known-hosts
// files. A known key passes, a changed key refuses, and an unknown key asks the user. fingerprint
// is filled in before the switch, so the caller has it even on refusal.
bool cSftpSession::Worker::checkHostKey(const QString& host, int port, QString* fingerprint) {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(ssh, &key) != SSH_OK)
        return fail(QStringLiteral("The server sent no host key."));
    unsigned char* hash = nullptr;
    size_t hlen = 0;
    QString fp, type = QString::fromUtf8(ssh_key_type_to_char(ssh_key_type(key)));
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hlen) == SSH_OK) {
        // OpenSSH's form: base64 without padding.
        fp = QString::fromLatin1(QByteArray(reinterpret_cast<char*>(hash), qsizetype(hlen))
                                     .toBase64(QByteArray::OmitTrailingEquals));
        ssh_clean_pubkey_hash(&hash);
    }
    ssh_key_free(key);
    *fingerprint = QStringLiteral("SHA256:") + fp;
    // Known-hosts entries name other ports as [host]:port, e.g. [h]:2222.
    const QString where = port == 22 ? host : QStringLiteral("[%1]:%2").arg(host).arg(port);
    switch (ssh_session_is_known_server(ssh)) {
    case SSH_KNOWN_HOSTS_OK:
        log(Black, QStringLiteral("Server key %1 %2 is known.").arg(type, *fingerprint));
        return true;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER: {
        const QString warning =
            QStringLiteral(
                "WARNING: the key of the server %1 has CHANGED. Someone may be listening in on the "
                "connection, or the server was set up anew. Its %2 key is now %3. Nothing was "
                "sent; remove the old key from the known hosts file if the change is expected.")
                .arg(where, type, *fingerprint);
        error = warning;
        log(Red, warning);
        cSftpSession* s = q;
        // The message box is shown on the UI thread; the worker does not wait for it.
        post([s, warning] { s->m_ui->ShowMessage(warning); });
        return false;
    }
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND: {
        log(Magenta, QStringLiteral("Server key %1 %2 is not known.").arg(type, *fingerprint));
        cSftpSession* s = q;
        int answer = IRemoteSessionUi::HostKeyCancel;
        const QString fpText = fp;
        // ask gives false when the session is closing. That case and a cancel both refuse the key.
        if (!ask<int>([s, where, type, fpText] { return s->m_ui->AskHostKey(where, type, fpText); },
                      &answer) ||
            answer == IRemoteSessionUi::HostKeyCancel)
            return fail(QStringLiteral("The server key was not trusted: nothing was sent."));
        // Trust once writes nothing, so the next connection asks again.
        if (answer == IRemoteSessionUi::HostKeyAlways) {
            char* line = nullptr;
            if (ssh_session_export_known_hosts_entry(ssh, &line) == SSH_OK && line) {
                QDir().mkpath(QFileInfo(knownOwn).absolutePath());
                QFile f(knownOwn);
                if (f.open(QIODevice::Append)) {
                    // The file may have just been created; it is made readable and writable by the
                    // owner only.
                    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
                    f.write(line);
                    if (!QByteArray(line).endsWith('\n'))
                        f.write("\n");
                    log(Black, QStringLiteral("The key is kept in ") + knownOwn);
                } else {
                    log(Red, QStringLiteral("The key could not be kept in ") + knownOwn);
                }
                ssh_string_free_char(line);
            }
        }
        return true;
    }
    default:
        return fail(QStringLiteral("The known hosts files could not be read: %1")
                        .arg(QString::fromUtf8(ssh_get_error(ssh))));
    }
}

// explicitFile only decides whether a missing file is logged. When a .pub file exists and the
// server refuses it, the private key is never opened. A key without a passphrase loads on the
// first import; otherwise up to three passphrases are asked for, and a cancelled prompt ends the
// attempt.
bool cSftpSession::Worker::tryKey(const QString& path, bool explicitFile) {
    const QByteArray file = QFile::encodeName(path);
    if (!QFileInfo::exists(path)) {
        if (explicitFile)
            log(Red, QStringLiteral("The key file %1 is not there.").arg(path));
        return false;
    }
    ssh_key pub = nullptr;
    // Offered by its public half first, so that no passphrase is asked for a key the server refuses.
    if (ssh_pki_import_pubkey_file(QFile::encodeName(path + QStringLiteral(".pub")).constData(), &pub) ==
        SSH_OK) {
        const int r = ssh_userauth_try_publickey(ssh, nullptr, pub);
        ssh_key_free(pub);
        if (r != SSH_AUTH_SUCCESS)
            return false;
    }
    ssh_key priv = nullptr;
    if (ssh_pki_import_privkey_file(file.constData(), nullptr, nullptr, nullptr, &priv) != SSH_OK) {
        for (int attempt = 0; attempt < 3 && !priv; ++attempt) {
            QString pass;
            if (!askSecret(QStringLiteral("Key passphrase"),
                           QStringLiteral("Passphrase for the key %1:").arg(path), &pass))
                return false;
            QByteArray p = pass.toUtf8();
            if (ssh_pki_import_privkey_file(file.constData(), p.constData(), nullptr, nullptr, &priv) !=
                SSH_OK)
                priv = nullptr;
            // The passphrase bytes are overwritten as soon as the import is done.
            p.fill('\0');
            pass.fill(u'\0');
            if (!priv)
                log(Red, QStringLiteral("Wrong passphrase for ") + path);
        }
        if (!priv)
            return false;
    }
    const int r = ssh_userauth_publickey(ssh, nullptr, priv);
    ssh_key_free(priv);
    if (r == SSH_AUTH_SUCCESS) {
        log(Black, QStringLiteral("Logged on with the key ") + path);
        return true;
    }
    return false;
}

// The stored password is tried first when there is one. Later attempts, or all attempts when none
// is stored, ask the user, three tries in all. asked tells the caller a prompt was shown.
// SSH_AUTH_ERROR ends the tries at once, while a refusal is logged and tried again.
bool cSftpSession::Worker::tryPassword(const FTPSettings& s, bool* asked) {
    QString pass = s.FTPPassword;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (pass.isEmpty() || attempt > 0) {
            *asked = true;
            if (!askSecret(QStringLiteral("Password"),
                           QStringLiteral("Password for %1@%2:").arg(s.FTPUser, s.FTPHost), &pass))
                return false;
        }
        QByteArray p = pass.toUtf8();
        const int r = ssh_userauth_password(ssh, nullptr, p.constData());
        p.fill('\0');
        if (r == SSH_AUTH_SUCCESS) {
            log(Black, QStringLiteral("Logged on with a password."));
            return true;
        }
        if (r == SSH_AUTH_ERROR)
            return false;
        log(Red, QStringLiteral("The password was refused."));
    }
    return false;
}

// The server may send several rounds of prompts; at most 8 rounds are answered. The stored
// password answers only the first hidden prompt. passwordUsed starts true when no password is
// stored, so every prompt is then asked of the user.
bool cSftpSession::Worker::tryKeyboard(const FTPSettings& s) {
    bool passwordUsed = s.FTPPassword.isEmpty();
    for (int round = 0; round < 8; ++round) {
        int r = ssh_userauth_kbdint(ssh, nullptr, nullptr);
        if (r == SSH_AUTH_SUCCESS) {
            log(Black, QStringLiteral("Logged on (keyboard-interactive)."));
            return true;
        }
        if (r != SSH_AUTH_INFO)
            return false;
        const int n = ssh_userauth_kbdint_getnprompts(ssh);
        for (int i = 0; i < n; ++i) {
            char echo = 0;
            const QString prompt = QString::fromUtf8(ssh_userauth_kbdint_getprompt(ssh, unsigned(i), &echo));
            QString answer;
            if (!echo && !passwordUsed) {
                answer = s.FTPPassword;
                passwordUsed = true;
            } else if (!askSecret(QStringLiteral("Logon"), prompt, &answer)) {
                return false;
            }
            QByteArray a = answer.toUtf8();
            ssh_userauth_kbdint_setanswer(ssh, unsigned(i), a.constData());
            a.fill('\0');
        }
    }
    return false;
}

bool cSftpSession::Worker::authenticate(const FTPSettings& s) {
    // none comes first: a server may accept it outright, and ssh_userauth_list needs it to have
    // been tried.
    int r = ssh_userauth_none(ssh, nullptr);
    if (r == SSH_AUTH_SUCCESS)
        return true;
    if (r == SSH_AUTH_ERROR)
        return fail(QStringLiteral("Logon failed: %1").arg(QString::fromUtf8(ssh_get_error(ssh))));
    bool asked = false;
    // The methods the server offers, in the usual order: keys, then questions, then the password.
    const int methods = ssh_userauth_list(ssh, nullptr);
    if (methods & SSH_AUTH_METHOD_PUBLICKEY) {
        // The agent is asked only when SSH_AUTH_SOCK is set and the agent is not turned off.
        if (useAgent && qEnvironmentVariableIsSet("SSH_AUTH_SOCK") &&
            ssh_userauth_agent(ssh, nullptr) == SSH_AUTH_SUCCESS) {
            log(Black, QStringLiteral("Logged on with a key of the SSH agent."));
            return true;
        }
        if (!s.FTPKeyFile.isEmpty() && tryKey(s.FTPKeyFile, true))
            return true;
        // The default keys in keyFolder are tried in this order; missing files are skipped without
        // a log line.
        for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
            if (cancelled())
                return fail(QStringLiteral("Logon was cancelled."));
            if (tryKey(keyFolder + u'/' + QLatin1String(name), false))
                return true;
        }
    }
    if (cancelled())
        return fail(QStringLiteral("Logon was cancelled."));
    // Keyboard-interactive comes before password, so a stored password may be used up as an answer
    // there first.
    if ((methods & SSH_AUTH_METHOD_INTERACTIVE) && tryKeyboard(s))
        return true;
    if ((methods & SSH_AUTH_METHOD_PASSWORD) && tryPassword(s, &asked))
        return true;
    return fail(QStringLiteral("Logon to %1 as %2 failed: no key, password or answer was accepted.")
                    .arg(s.FTPHost, s.FTPUser));
}

// Reads the whole folder, dropping . and .. and recording unusable names in skipped rather than
// failing. Symlinks are then resolved with readlink and stat. An error while reading, told apart
// from the end by sftp_dir_eof, fails the listing. A cancel returns false even when all entries
// were read.
bool cSftpSession::Worker::list(const QByteArray& folder, QList<RawEntry>* out, QStringList* skipped) {
    touch();
    sftp_dir dir = sftp_opendir(sftp, folder.constData());
    if (!dir)
        return fail(QStringLiteral("Could not list %1: %2").arg(quoted(shown(folder)), sftpError()));
    bool ok = true;
    while (sftp_attributes a = sftp_readdir(sftp, dir)) {
        touch();
        const QByteArray name(a->name ? a->name : "");
        if (name == "." || name == "..") {
            sftp_attributes_free(a);
            continue;
        }
        if (!SftpNameUsable(name)) {
            *skipped << shown(name);
            sftp_attributes_free(a);
            continue;
        }
        RawEntry e;
        e.name = name;
        e.type = a->type;
        if (a->flags & SSH_FILEXFER_ATTR_SIZE)
            e.size = qint64(a->size);
        if (a->flags & SSH_FILEXFER_ATTR_ACMODTIME)
            e.mtime = qint64(a->mtime);
        if (a->flags & SSH_FILEXFER_ATTR_PERMISSIONS)
            e.perms = a->permissions;
        sftp_attributes_free(a);
        out->append(e);
        if (cancelled()) {
            ok = false;
            break;
        }
    }
    if (ok && !sftp_dir_eof(dir))
        ok = fail(QStringLiteral("Listing %1 broke off: %2").arg(quoted(shown(folder)), sftpError()));
    sftp_closedir(dir);
    if (!ok)
        return false;
    // Links: their target, and whether they lead to a folder.
    for (RawEntry& e : *out) {
        if (e.type != SSH_FILEXFER_TYPE_SYMLINK || cancelled())
            continue;
        const QByteArray path = withSlash(folder) + e.name;
        if (char* t = sftp_readlink(sftp, path.constData())) {
            e.link = t;
            ssh_string_free_char(t);
        }
        if (sftp_attributes st = sftp_stat(sftp, path.constData())) {
            e.linkToFolder = st->type == SSH_FILEXFER_TYPE_DIRECTORY;
            // A link to a file takes its target's size, so the size counted for it is the
            // target's.
            if (!e.linkToFolder && (st->flags & SSH_FILEXFER_ATTR_SIZE))
                e.size = qint64(st->size);
            sftp_attributes_free(st);
        }
        // ? marks a link whose target could not be read. Downloads refuse to recreate such a link.
        if (e.link.isEmpty())
            e.link = "?";
    }
    return !cancelled();
}

// Writes into a hidden part file beside local, continuing an earlier part when it matches. Reads
// come through a pipeline of asynchronous requests. Then size, mode and time are set, and the part
// is renamed over local. Hints from a listing save a server round trip; if any one is missing, all
// three are fetched. On failure the part is kept for a later resume, unless nothing was written.
bool cSftpSession::Worker::download(const QByteArray& remote, const QByteArray& local, qint64 sizeHint,
                                    qint64 mtimeHint, qint64 permsHint) {
    const QString label = shown(remote);
    struct stat st;
    // A folder or link at the target is never replaced, so a link there cannot redirect the write.
    if (::lstat(local.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return fail(
            QStringLiteral("%1 is not a plain file here: it was left alone.").arg(quoted(shown(local))));
    sftp_file f = sftp_open(sftp, remote.constData(), O_RDONLY, 0);
    if (!f)
        return fail(QStringLiteral("Could not open %1: %2").arg(quoted(label), sftpError()));
    qint64 mtime = mtimeHint;
    // Only permission bits are kept. 0644 is used when nothing is known.
    uint32_t perms = permsHint >= 0 ? uint32_t(permsHint) & 0777 : 0644;
    qint64 size = sizeHint;
    if (sizeHint < 0 || mtimeHint < 0 || permsHint < 0) {
        sftp_attributes a = sftp_fstat(f);
        if (a && (a->flags & SSH_FILEXFER_ATTR_SIZE))
            size = qint64(a->size);
        if (a && (a->flags & SSH_FILEXFER_ATTR_ACMODTIME))
            mtime = qint64(a->mtime);
        if (a && (a->flags & SSH_FILEXFER_ATTR_PERMISSIONS))
            perms = a->permissions & 0777;
        if (a)
            sftp_attributes_free(a);
    }
    const QByteArray part = SftpParent(local) + partName(SftpBaseName(local));
    // O_NOFOLLOW refuses a symlink at the part's name. 0600 keeps the part private until its final
    // mode is set.
    const int out = ::open(part.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        sftp_close(f);
        return fail(QStringLiteral("Could not write %1: %2")
                        .arg(quoted(shown(part)), QString::fromLocal8Bit(strerror(errno))));
    }
    // A part left by an interrupted download of the same file is continued when its last
    // bytes match the file's.
    qint64 resume = 0;
    // A part is continued only if it is no longer than the remote file and its last bytes, up to
    // 64 KiB, equal the remote bytes at the same place. E.g. for a 1048576-byte part, bytes
    // 983040..1048575 are compared.
    if (::fstat(out, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && size >= 0 && st.st_size <= size) {
        const int n = int(qMin<qint64>(st.st_size, kCheckTail));
        QByteArray mine(n, '\0'), theirs(n, '\0');
        if (::pread(out, mine.data(), size_t(n), st.st_size - n) == n &&
            sftp_seek64(f, uint64_t(st.st_size - n)) == 0 && sftp_read(f, theirs.data(), size_t(n)) == n &&
            mine == theirs) {
            resume = st.st_size;
            log(Black, QStringLiteral("Continuing %1 at byte %2").arg(quoted(label)).arg(resume));
        }
    }
    // Otherwise the part starts over from empty.
    if (resume == 0 && ::ftruncate(out, 0) != 0) {
        ::close(out);
        sftp_close(f);
        return fail(QStringLiteral("Could not write %1").arg(quoted(shown(part))));
    }
    sftp_seek64(f, uint64_t(resume));
    struct Req {
        uint32_t id;
        qint64 off;
        int len;
    };
    std::deque<Req> pending;
    QByteArray buf(requestBytes, '\0');
    // With an unknown size the limit is huge, so only the pipeline depth bounds the requests.
    qint64 next = resume, done = resume, limit = size < 0 ? std::numeric_limits<qint64>::max() / 2 : size;
    bool eof = false, ok = true;
    QString why;
    // Reads and discards the answers to requests still in flight, so none is left pending when the
    // file is closed or reading restarts elsewhere. buf is overwritten and its data unused.
    const auto drain = [&] {
        while (!pending.empty()) {
            const Req r = pending.front();
            pending.pop_front();
            sftp_async_read(f, buf.data(), uint32_t(r.len), r.id);
        }
    };
    progress(done, size, true);
    while (ok && !eof) {
        if (cancelled()) {
            ok = false;
            why = QStringLiteral("cancelled");
            break;
        }
        // Requests up to the size the server gave, and one beyond it that finds the end.
        while (int(pending.size()) < outstanding && next <= limit) {
            const int len = requestBytes;
            const int id = sftp_async_read_begin(f, uint32_t(len));
            if (id < 0) {
                ok = false;
                why = sftpError();
                break;
            }
            pending.push_back({uint32_t(id), next, len});
            next += len;
        }
        if (!ok || pending.empty())
            break;
        const Req r = pending.front();
        pending.pop_front();
        // Answers are taken in the order they were requested, so each lands at its own offset
        // r.off.
        const int n = sftp_async_read(f, buf.data(), uint32_t(r.len), r.id);
        touch();
        if (n < 0) {
            ok = false;
            why = sftpError();
            break;
        }
        if (n == 0) {
            eof = true;
            break;
        }
        // All-zero blocks are not written; the final ftruncate extends the file over them, leaving
        // holes.
        if (!allZero(buf.constData(), n) && !writeAll(out, buf.constData(), n, r.off)) {
            ok = false;
            why = QString::fromLocal8Bit(strerror(errno));
            break;
        }
        done = r.off + n;
        // The file grew past its listed size, so reading continues with a new window of requests
        // beyond it.
        if (done > limit)
            limit = done + qint64(outstanding) * requestBytes; // it grew: read on to its end
        // E.g. a size of 100000 with 65536-byte requests: the second answer holds 34464 bytes and
        // done reaches 100000, so the end is found without waiting for the extra request.
        if (n < r.len && size >= 0 && done >= size) {
            eof = true; // the end of the file where its size said
            break;
        }
        if (n < r.len) {
            // A short answer: what was asked beyond it starts again from where it ended.
            drain();
            next = done;
            sftp_seek64(f, uint64_t(next));
        }
        progress(done, qMax(size, done), false);
    }
    drain();
    sftp_close(f);
    // The part is cut to exactly the bytes received, which also fills trailing holes. The mode
    // follows the umask, as a newly created file's would.
    if (ok && (::ftruncate(out, done) != 0 || ::fchmod(out, perms & ~currentUmask()) != 0)) {
        ok = false;
        why = QString::fromLocal8Bit(strerror(errno));
    }
    if (ok && mtime >= 0) {
        // Access and modification times both become the server's modification time.
        const struct timespec times[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
        ::futimens(out, times);
    }
    if (::close(out) != 0 && ok) {
        ok = false;
        why = QString::fromLocal8Bit(strerror(errno));
    }
    // The rename replaces local in a single step, so local is never seen half-written.
    if (ok && ::rename(part.constData(), local.constData()) != 0) {
        ok = false;
        why = QString::fromLocal8Bit(strerror(errno));
    }
    if (!ok) {
        // The part stays hidden beside the target, to be continued by the next download.
        if (done == 0)
            ::unlink(part.constData());
        error = QStringLiteral("Downloading %1 failed: %2").arg(quoted(label), why);
        // A cancel is not logged as an error; the operation summary reports it instead.
        if (!cancelled())
            log(Red, error);
        return false;
    }
    progress(done, done, true);
    // Adds this file to the finished bytes, so the next file's total progress starts after it.
    batchDone += done;
    log(Black, QStringLiteral("Downloaded %1 (%2 bytes)").arg(quoted(label)).arg(done));
    return true;
}

// Tries a plain rename first. When that fails and the target exists and is not a folder, the
// target is deleted and the rename tried again. A failed lstat means there is nothing to replace,
// and the first error stands.
bool cSftpSession::Worker::renameOver(const QByteArray& from, const QByteArray& to) {
    if (sftp_rename(sftp, from.constData(), to.constData()) == 0)
        return true;
    // Version 3 servers do not replace: the old file goes first (a link as a link).
    sftp_attributes a = sftp_lstat(sftp, to.constData());
    if (!a)
        return false;
    const bool folder = a->type == SSH_FILEXFER_TYPE_DIRECTORY;
    sftp_attributes_free(a);
    if (folder || sftp_unlink(sftp, to.constData()) != 0)
        return false;
    return sftp_rename(sftp, from.constData(), to.constData()) == 0;
}

// The mirror image of download. The local file is read directly and written into a remote
// .name.bivpart part next to the target. That part is continued when its last bytes match the
// local file. Size, mode and times are set on the part before it is renamed over the target.
bool cSftpSession::Worker::upload(const QByteArray& local, const QByteArray& remote) {
    const QString label = shown(local);
    const int in = ::open(local.constData(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    // Only regular files are sent. The file is opened before fstat, so the file checked is the
    // file read.
    if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (in >= 0)
            ::close(in);
        return fail(QStringLiteral("Could not read %1").arg(quoted(label)));
    }
    const qint64 size = st.st_size;
    const QByteArray part = SftpParent(remote) + partName(SftpBaseName(remote));
    qint64 resume = 0;
    // lstat, so a link with the part's name is not followed and is not continued.
    if (sftp_attributes a = sftp_lstat(sftp, part.constData())) {
        const bool plain = a->type == SSH_FILEXFER_TYPE_REGULAR;
        const qint64 there = qint64(a->size);
        sftp_attributes_free(a);
        if (plain && there > 0 && there <= size) {
            const int n = int(qMin<qint64>(there, kCheckTail));
            QByteArray mine(n, '\0'), theirs(n, '\0');
            if (sftp_file pf = sftp_open(sftp, part.constData(), O_RDONLY, 0)) {
                if (::pread(in, mine.data(), size_t(n), there - n) == n &&
                    sftp_seek64(pf, uint64_t(there - n)) == 0 &&
                    sftp_read(pf, theirs.data(), size_t(n)) == n && mine == theirs)
                    resume = there;
                sftp_close(pf);
            }
        }
    }
    if (resume > 0)
        log(Black, QStringLiteral("Continuing %1 at byte %2").arg(quoted(label)).arg(resume));
    // 0600 applies until setstat gives the local file's mode at the end.
    sftp_file f = sftp_open(sftp, part.constData(), O_WRONLY | O_CREAT | (resume ? 0 : O_TRUNC), 0600);
    if (!f) {
        ::close(in);
        return fail(QStringLiteral("Could not write %1: %2").arg(quoted(shown(part)), sftpError()));
    }
    QByteArray buf(kWriteChunk, '\0');
    qint64 off = resume;
    bool ok = true;
    QString why;
    progress(off, size, true);
    while (ok && off < size) {
        if (cancelled()) {
            ok = false;
            why = QStringLiteral("cancelled");
            break;
        }
        // Holes of a sparse file are not sent: the size is set at the end.
        const off_t data = ::lseek(in, off, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            break;
        if (data > off)
            off = data;
        if (off >= size)
            break;
        const int want = int(qMin<qint64>(kWriteChunk, size - off));
        const ssize_t n = ::pread(in, buf.data(), size_t(want), off);
        if (n <= 0) {
            ok = false;
            why = QStringLiteral("the file could not be read");
            break;
        }
        // Zero chunks are skipped as well, so even files without recorded holes are sent sparsely.
        if (allZero(buf.constData(), int(n))) {
            off += n;
            continue;
        }
        // Each write seeks first, because skipped blocks leave gaps between the offsets.
        if (sftp_seek64(f, uint64_t(off)) != 0 || sftp_write(f, buf.constData(), size_t(n)) != n) {
            ok = false;
            why = sftpError();
            break;
        }
        touch();
        off += n;
        progress(off, size, false);
    }
    ::close(in);
    sftp_close(f);
    // Setting the size extends the part over trailing holes. A cancelled upload leaves the part as
    // it is for a later resume.
    if (ok && !cancelled()) {
        sftp_attributes_struct attr{};
        attr.flags = SSH_FILEXFER_ATTR_SIZE | SSH_FILEXFER_ATTR_PERMISSIONS | SSH_FILEXFER_ATTR_ACMODTIME;
        attr.size = uint64_t(size);
        attr.permissions = st.st_mode & 0777;
        attr.atime = uint32_t(st.st_atime);
        attr.mtime = uint32_t(st.st_mtime);
        if (sftp_setstat(sftp, part.constData(), &attr) != 0) {
            ok = false;
            why = sftpError();
        }
    }
    // renameOver replaces an existing file, as SFTP version 3 servers will not do in one step.
    if (ok && !renameOver(part, remote)) {
        ok = false;
        why = sftpError();
    }
    if (!ok) {
        error = QStringLiteral("Uploading %1 failed: %2").arg(quoted(label), why);
        if (!cancelled())
            log(Red, error);
        return false;
    }
    progress(size, size, true);
    batchDone += size;
    log(Black, QStringLiteral("Uploaded %1 (%2 bytes)").arg(quoted(label)).arg(size));
    return true;
}

// Deletes depth first: a file is unlinked, a folder is listed, each entry is removed recursively,
// and the folder itself goes last. ok gathers failures without stopping the walk, so one stuck
// file does not spare its siblings. done counts every file and folder removed. A cancel returns
// false at once and adds no failure.
bool cSftpSession::Worker::removeTree(const QByteArray& path, bool folder, int* done, QStringList* failures) {
    if (cancelled())
        return false;
    touch();
    if (!folder) {
        if (sftp_unlink(sftp, path.constData()) != 0) {
            log(Red, QStringLiteral("Could not delete %1: %2").arg(quoted(shown(path)), sftpError()));
            *failures << shown(SftpBaseName(path));
            return false;
        }
        ++*done;
        return true;
    }
    // Entries as the listing gives them (lstat): a link is deleted, never entered.
    QList<RawEntry> entries;
    QStringList skipped;
    bool ok = list(path, &entries, &skipped);
    for (const QString& s : std::as_const(skipped)) {
        log(Red, QStringLiteral("Skipped ") + quoted(s) + QStringLiteral(": not a plain file name."));
        // An entry with an unusable name cannot be removed, so its folder cannot be emptied and
        // the walk is marked failed.
        ok = false;
    }
    for (const RawEntry& e : std::as_const(entries)) {
        if (cancelled())
            return false;
        // The call comes before && ok, so the recursion runs for every entry even after a failure.
        ok =
            removeTree(withSlash(path) + e.name, e.type == SSH_FILEXFER_TYPE_DIRECTORY, done, failures) && ok;
    }
    if (cancelled())
        return false;
    QByteArray p = path;
    // Trailing slashes are dropped for rmdir and for the reported name.
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    if (sftp_rmdir(sftp, p.constData()) != 0) {
        log(Red, QStringLiteral("Could not delete %1: %2").arg(quoted(shown(p)), sftpError()));
        *failures << shown(SftpBaseName(p));
        return false;
    }
    ++*done;
    return ok;
}

// ---------------------------------------------------------------- the session

cSftpSession::cSftpSession(FTPSettings& settings, QObject* parent)
    : cRemoteSession(parent), m_s(settings), m_w(std::make_unique<Worker>(this)) {
    // Reads the umask once, on the UI thread, so the worker later only reads the cached value.
    currentUmask();
    // The defaults: the user's OpenSSH known-hosts file and key folder, plus the session's own
    // known-hosts file. The setters below may replace them before connecting.
    m_w->knownUser = QDir::homePath() + QStringLiteral("/.ssh/known_hosts");
    m_w->knownOwn = SftpKnownHostsPath();
    m_w->keyFolder = QDir::homePath() + QStringLiteral("/.ssh");
    // A keepalive every 30 seconds, started after logon.
    m_keepAlive.setInterval(30000);
    connect(&m_keepAlive, &QTimer::timeout, this, [this] {
        // Skipped while a command waits or the session is closing; the task would only run after
        // the command anyway.
        if (!m_loggedOn || m_waitDepth > 0 || m_closing)
            return;
        Worker* w = m_w.get();
        w->push([w] {
            // An ignore message needs no reply from the server. A send error means the connection
            // is gone.
            if (w->ssh && ssh_send_ignore(w->ssh, "keepalive") != SSH_OK) {
                w->lost = true;
                // Checked again on the UI thread, because a disconnect may have happened in the
                // meantime.
                w->post([s = w->q] {
                    if (s->m_loggedOn)
                        s->connectionLost();
                });
            }
        });
    });
}

cSftpSession::~cSftpSession() {
    m_closing = true;
    // Done in this order so m_closing already stops new commands while the worker is torn down.
    m_w.reset(); // cancels, frees a stuck worker and joins it
}

void cSftpSession::SetKnownHostsFiles(const QString& userFile, const QString& ownFile) {
    m_w->knownUser = userFile;
    m_w->knownOwn = ownFile;
}
void cSftpSession::SetKeyFolder(const QString& folder) {
    m_w->keyFolder = folder;
}
void cSftpSession::SetUseAgent(bool on) {
    m_w->useAgent = on;
}
void cSftpSession::SetCiphers(const QString& ciphers) {
    m_w->ciphers = ciphers;
}
void cSftpSession::SetReadPipeline(int requestBytes, int outstanding) {
    // E.g. SetReadPipeline(1048576, 0) gives 255 KiB requests with one outstanding.
    m_w->requestBytes = qBound(4096, requestBytes, 255 * 1024);
    m_w->outstanding = qBound(1, outstanding, 256);
}

// Runs fn on the worker and waits in a nested event loop, so signals, questions and progress from
// the worker are delivered meanwhile. The state is shared because the task can outlive this call
// when closing stops waiting. loop is cleared before returning, so a late quit does nothing.
// Returns false when closing, when fn fails, or when the wait was abandoned, and leaves the
// worker's error in m_lastError.
bool cSftpSession::run(const std::function<bool()>& fn) {
    if (m_closing)
        return false;
    Worker* w = m_w.get();
    struct State {
        std::atomic<bool> done{false};
        bool result = false;
        QEventLoop* loop = nullptr;
    };
    auto st = std::make_shared<State>();
    QEventLoop loop;
    st->loop = &loop;
    QPointer<cSftpSession> self(this);
    // A cancel left over from when nothing ran is cleared, so it does not stop this new command.
    if (m_waitDepth == 0 && m_opDepth == 0)
        w->cancel = false; // an Abort that came while nothing ran
    // Callers check m_waitDepth before starting, so this counts waits on the stack, and the
    // keepalive and Disconnect look at it.
    ++m_waitDepth;
    w->touch();
    w->push([w, st, fn, self] {
        const bool r = fn();
        st->result = r;
        st->done = true;
        // The quit is posted to the UI thread, where the QEventLoop lives.
        w->post([st] {
            if (st->loop)
                st->loop->quit();
        });
    });
    // A watchdog: a cancelled worker that does not come back, or a server silent for the
    // wait time, gets its socket shut, which ends any call blocked on it.
    QElapsedTimer cancelClock;
    bool shut = false;
    QTimer watch;
    watch.setInterval(50);
    // Runs every 50 ms. After a cancel, the worker has kCancelGrace ms before its socket is shut.
    // When closing, the wait is given up after twice that time.
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (st->done)
            return loop.quit();
        if (w->cancel.load() || m_closing) {
            if (!cancelClock.isValid())
                cancelClock.start();
            if (!shut && cancelClock.elapsed() > kCancelGrace) {
                shut = true;
                w->lost = true;
                w->shutSocket();
            }
            // Closing: the window does not wait for a worker that is stuck beyond that.
            if (m_closing && cancelClock.elapsed() > 2 * kCancelGrace)
                return loop.quit();
        } else if (!w->asking.load() && !shut &&
                   w->clock.elapsed() - w->activity.load() > qint64(qMax(1, m_s.FTPWaitTime)) * 1000) {
            // Silence counts only while no question is open. E.g. with a wait time of 30, the
            // socket is shut once the worker has not touched the clock for more than 30000 ms.
            shut = true;
            w->lost = true;
            w->shutSocket();
            logLineUi(Red, QStringLiteral("The server did not answer for %1 seconds.").arg(m_s.FTPWaitTime));
        }
    });
    watch.start();
    // The task may already have finished before the loop would start.
    if (!st->done)
        loop.exec();
    st->loop = nullptr;
    --m_waitDepth;
    // The nested loop may have run code that deleted this session; the QPointer tells, and nothing
    // more of it is touched.
    if (!self)
        return false;
    // An abandoned wait reports its own message, since the worker's error may still be changing.
    m_lastError = st->done ? w->error : QStringLiteral("The work was abandoned.");
    // A lost connection is reported only after the task has ended; for abandoned work, closing
    // takes care of it.
    if (w->lost.load() && m_loggedOn && st->done)
        connectionLost();
    return st->done && st->result;
}

// The libssh objects are freed by a worker task, since only the worker touches them.
void cSftpSession::connectionLost() {
    m_w->push([w = m_w.get()] { w->closeSsh(); });
    m_loggedOn = false;
    logLineUi(Red, QStringLiteral("Disconnected."));
    emit connectedChanged(false);
}

// Each line ends with CRLF unless it already ends in a newline. Once the log passes 5000 lines,
// the oldest 1000 are dropped.
void cSftpSession::logLineUi(const QColor& colour, const QString& text) {
    const QString line = text.endsWith(u'\n') ? text : text + QStringLiteral("\r\n");
    m_log.append({colour, line});
    if (m_log.size() > 5000)
        m_log.remove(0, 1000);
    emit logLine(colour, line);
}

QString cSftpSession::LogText() const {
    QString s;
    for (const LogEntry& e : m_log)
        s += e.text;
    return s;
}

void cSftpSession::LogSkippedName(const QString& name) {
    logLineUi(Red, QStringLiteral("Skipped ") + quoted(name) + QStringLiteral(": not a plain file name."));
}

QString cSftpSession::OperationSummary(const QString& doneWord) const {
    return OperationSummaryText(m_opCancelled, m_opDone, m_opFailures, doneWord);
}

// Nested begin and end pairs form one operation. Only the outermost pair resets the counters and
// cancel flag and emits the signals.
void cSftpSession::beginOperation() {
    if (m_opDepth++ == 0) {
        m_opCancelled = false;
        m_opDone = 0;
        m_opFailures.clear();
        m_w->cancel = false;
        m_w->batchDone = m_w->batchTotal = 0;
        emit operationStarted();
    }
}

void cSftpSession::endOperation() {
    if (--m_opDepth == 0) {
        // A cancel seen at the end marks the operation cancelled, even if it came after the last
        // step.
        if (m_w->cancel.load())
            m_opCancelled = true;
        m_w->cancel = false;
        emit operationFinished();
    }
}

// Only sets flags. The worker sees cancel between steps, and run's watchdog shuts the socket if it
// does not come back in time. A cancel while nothing runs is ignored.
void cSftpSession::CancelOperation() {
    if (m_waitDepth > 0 || m_opDepth > 0) {
        m_w->cancel = true;
        m_opCancelled = true;
    }
}

// Always starts from a clean session: it disconnects, then clears the cache, folder, fingerprint
// and log. The settings are copied for the worker. After logon it opens FTPFolder, a relative one
// under the home folder, and otherwise falls back to the home folder. It returns true while logged
// on, even if no folder opened.
bool cSftpSession::Connect() {
    Disconnect();
    if (m_closing)
        return false;
    m_cache.clear();
    m_currentFolder.clear();
    m_fingerprint.clear();
    m_log.clear();
    emit logCleared();
    emit sessionReset();
    emit statusChanged(QStringLiteral("Connecting ") + m_s.FTPHost, 1);
    m_w->cancel = false;
    // A copy, so the worker reads settings that do not change under it.
    const FTPSettings s = m_s;
    auto home = std::make_shared<QString>();
    auto fp = std::make_shared<QString>();
    Worker* w = m_w.get();
    const bool ok = run([w, s, home, fp] { return w->connect(s, home.get(), fp.get()); });
    // The fingerprint is kept even on failure, e.g. for a changed host key.
    m_fingerprint = *fp;
    if (!ok) {
        m_w->cancel = false;
        if (!m_lastError.isEmpty())
            emit statusChanged(m_lastError, 1);
        return false;
    }
    m_loggedOn = true;
    m_keepAlive.start();
    m_homeFolder = *home;
    if (!m_homeFolder.endsWith(u'/'))
        m_homeFolder += u'/';
    emit connectedChanged(true);
    QString start = m_s.FTPFolder.trimmed();
    if (!start.isEmpty() && !start.startsWith(u'/'))
        start = m_homeFolder + start;
    if (start.isEmpty() || !OpenFolder(start))
        return OpenFolder(m_homeFolder) || m_loggedOn;
    return true;
}

void cSftpSession::Disconnect() {
    // While a command waits, this only cancels and returns; the connection stays open.
    if (m_waitDepth > 0) {
        CancelOperation();
        return;
    }
    const bool was = m_loggedOn;
    m_loggedOn = false;
    if (m_w) {
        Worker* w = m_w.get();
        run([w] {
            w->closeSsh();
            return true;
        });
    }
    if (was) {
        logLineUi(Black, QStringLiteral("Disconnected."));
        emit connectedChanged(false);
    }
}

// Does not wait. The closing flags end questions and loops, and the close task is queued behind
// any running task.
void cSftpSession::Close() {
    if (m_closing)
        return;
    m_closing = true;
    m_w->closing = true;
    m_w->cancel = true;
    m_loggedOn = false;
    // The worker lets go of the connection once any work under way has ended.
    m_w->push([w = m_w.get()] { w->closeSsh(); });
}

// ---------------------------------------------------------------- listings

const cFTPList* cSftpSession::Listing(const QString& folder) const {
    // The pointer stays valid only until the folder's listing is dropped or replaced.
    auto it = m_cache.constFind(folder);
    return it == m_cache.cend() ? nullptr : it.value()->list.get();
}

QByteArray cSftpSession::RawName(const QString& folder, int index) const {
    auto it = m_cache.constFind(folder);
    if (it == m_cache.cend() || index < 0 || index >= it.value()->raw.size())
        return {};
    return it.value()->raw.at(index);
}

void cSftpSession::dropListing(const QString& folder, bool withSubfolders) {
    m_cache.remove(folder);
    // With subfolders, every cached key that starts with the folder's text goes too.
    if (withSubfolders)
        for (auto it = m_cache.begin(); it != m_cache.end();)
            it = it.key().startsWith(folder) ? m_cache.erase(it) : std::next(it);
    emit listingDropped(folder, withSubfolders);
}

bool cSftpSession::listInto(const QString& folderIn) {
    if (!m_loggedOn)
        return false;
    // The normalised path is the cache key; its bytes are what the server receives.
    QString folder = NormalizeRemotePath(folderIn);
    const QByteArray raw = SftpNameToBytes(folder);
    auto entries = std::make_shared<QList<RawEntry>>();
    auto skipped = std::make_shared<QStringList>();
    Worker* w = m_w.get();
    emit statusChanged(QStringLiteral("Listing ") + folder, 1);
    logLineUi(Blue, QStringLiteral("Listing ") + folder);
    if (!run([w, raw, entries, skipped] { return w->list(raw, entries.get(), skipped.get()); }))
        return false;
    for (const QString& s : std::as_const(*skipped))
        LogSkippedName(s);
    // Names beginning with a dot are left out, as in FTP listings.
    QList<RawEntry> shownEntries;
    // Names beginning with a dot are hidden here only; the walks for transfers and deletes still
    // see them.
    for (const RawEntry& e : std::as_const(*entries))
        if (!e.name.startsWith('.'))
            shownEntries << e;
    // Sorted by raw bytes, so the order is byte order, not locale order.
    std::sort(shownEntries.begin(), shownEntries.end(),
              [](const RawEntry& a, const RawEntry& b) { return a.name < b.name; });
    // The table is made by the listing parser from machine-readable lines with stand-in
    // names, then given the real names: names may hold any character.
    QString text;
    // Each line names the entry by its zero-padded index. E.g. a 12-byte file with no time at
    // index 3 gives type=file;size=12; n00000003. The time, when known, is written in UTC as
    // yyyyMMddHHmmss.
    for (int i = 0; i < shownEntries.size(); ++i) {
        const RawEntry& e = shownEntries[i];
        const bool dir = e.type == SSH_FILEXFER_TYPE_DIRECTORY || e.linkToFolder;
        text += QStringLiteral("type=%1;").arg(dir ? QStringLiteral("dir") : QStringLiteral("file"));
        if (!dir && e.size >= 0)
            text += QStringLiteral("size=%1;").arg(e.size);
        if (e.mtime >= 0)
            text += QStringLiteral("modify=%1;")
                        .arg(QDateTime::fromSecsSinceEpoch(e.mtime, Qt::UTC)
                                 .toString(QStringLiteral("yyyyMMddHHmmss")));
        text += QStringLiteral(" n%1\n").arg(i, 8, 10, QLatin1Char('0'));
    }
    auto listed = std::make_shared<Listed>();
    listed->list = std::make_shared<cFTPList>();
    listed->list->SetMLSDList(text);
    listed->list->SetFolder(folder);
    // Rows are matched by position: the parser's row i is shownEntries[i]. The bound on FileNumb
    // keeps the loop within the table.
    for (int i = 0; i < shownEntries.size() && i < listed->list->FileNumb(); ++i) {
        const RawEntry& e = shownEntries[i];
        listed->list->SetFileName(i, SftpNameFromBytes(e.name));
        listed->list->SetFileAttr(i, permText(e.perms, e.type));
        // A link to a folder is opened under its own name (the server follows it), so that
        // it and its target stay two places in the tree; its attributes say it is a link.
        if (e.type == SSH_FILEXFER_TYPE_SYMLINK && !e.linkToFolder)
            listed->list->SetFileLink(i, SftpNameFromBytes(e.link));
        // raw[i] lines up with row i, for RawName and the later commands.
        listed->raw << e.name;
    }
    listed->entries = shownEntries;
    m_cache.insert(folder, listed);
    return true;
}

bool cSftpSession::ListFolder(const QString& path) {
    if (m_waitDepth > 0)
        return false;
    return listInto(path);
}

bool cSftpSession::OpenFolder(const QString& path) {
    if (m_waitDepth > 0 || !m_loggedOn)
        return false;
    const QString folder = NormalizeRemotePath(path);
    // A cached folder opens without a server request; RefreshFolder drops the cache first.
    if (!m_cache.contains(folder) && !listInto(folder))
        return false;
    m_currentFolder = folder;
    emit statusChanged(QStringLiteral("Done"), 1);
    emit folderOpened(folder);
    return true;
}

bool cSftpSession::RefreshFolder() {
    if (m_waitDepth > 0 || m_currentFolder.isEmpty())
        return false;
    dropListing(m_currentFolder, true);
    return OpenFolder(m_currentFolder);
}

// ---------------------------------------------------------------- items of the current folder

bool cSftpSession::MakeDir() {
    QString name;
    if (!m_ui->AskText(QStringLiteral("Make Dir"), QStringLiteral("Enter the name of the new folder:"),
                       name) ||
        name.trimmed().isEmpty())
        return false;
    return MakeDir(name.trimmed());
}

bool cSftpSession::MakeDir(const QString& name) {
    const QByteArray raw = SftpNameToBytes(name);
    // An unusable name is logged as skipped; a busy or disconnected session just refuses.
    if (m_waitDepth > 0 || !m_loggedOn || !SftpNameUsable(raw)) {
        if (!SftpNameUsable(raw))
            LogSkippedName(name);
        return false;
    }
    const QByteArray path = withSlash(SftpNameToBytes(m_currentFolder)) + raw;
    Worker* w = m_w.get();
    logLineUi(Blue, QStringLiteral("Make folder ") + m_currentFolder + name);
    const bool ok = run([w, path] {
        if (sftp_mkdir(w->sftp, path.constData(), 0777) == 0)
            return true;
        return w->fail(QStringLiteral("Could not make %1: %2").arg(quoted(shown(path)), w->sftpError()));
    });
    // The folder is refreshed even after a failure, to show what the server really has.
    if (m_loggedOn)
        RefreshFolder();
    return ok;
}

bool cSftpSession::Rename(const QString& name) {
    QString to = name;
    if (!m_ui->AskText(QStringLiteral("Rename"), QStringLiteral("Enter the new name of '%1':").arg(name),
                       to) ||
        to.isEmpty() || to == name)
        return false;
    return Rename(name, to);
}

bool cSftpSession::Rename(const QString& name, const QString& newName) {
    const QByteArray from = SftpNameToBytes(name), to = SftpNameToBytes(newName);
    // The new name is checked first, so a bad name is logged even when the session is busy.
    if (!SftpNameUsable(to)) {
        LogSkippedName(newName);
        return false;
    }
    if (m_waitDepth > 0 || !m_loggedOn || !SftpNameUsable(from))
        return false;
    const QByteArray folder = withSlash(SftpNameToBytes(m_currentFolder));
    logLineUi(Blue, QStringLiteral("Rename %1 to %2").arg(quoted(name), quoted(newName)));
    const bool ok = renameRaw(folder + from, folder + to);
    if (m_loggedOn)
        RefreshFolder();
    return ok;
}

// A plain rename: unlike renameOver, an existing target is never replaced.
bool cSftpSession::renameRaw(const QByteArray& from, const QByteArray& to) {
    Worker* w = m_w.get();
    return run([w, from, to] {
        if (sftp_rename(w->sftp, from.constData(), to.constData()) == 0)
            return true;
        return w->fail(QStringLiteral("Could not rename %1: %2").arg(quoted(shown(from)), w->sftpError()));
    });
}

// Indexes refer to the cached listing's entries, so raw names are taken as listed, never
// re-encoded, and indexes out of range are ignored. An item counts as a folder only by its own
// type, so a link to a folder is deleted as a link.
bool cSftpSession::DeleteItems(const QList<int>& indexes, bool ask) {
    if (m_waitDepth > 0 || !m_loggedOn)
        return false;
    auto it = m_cache.constFind(m_currentFolder);
    if (it == m_cache.cend())
        return false;
    // Holding the shared pointer keeps this listing alive even if the cache drops it meanwhile.
    const std::shared_ptr<Listed> listed = it.value();
    struct Item {
        QByteArray path;
        bool folder;
    };
    QList<Item> items;
    const QByteArray folder = withSlash(SftpNameToBytes(m_currentFolder));
    for (int i : indexes)
        if (i >= 0 && i < listed->entries.size())
            items << Item{folder + listed->entries[i].name,
                          listed->entries[i].type == SSH_FILEXFER_TYPE_DIRECTORY};
    if (items.isEmpty())
        return false;
    if (ask && !m_ui->AskYesNo(QStringLiteral("Deleting..."),
                               QStringLiteral("Delete selected %1 files and folders ? ").arg(items.size())))
        return false;
    beginOperation();
    auto done = std::make_shared<int>(0);
    auto failures = std::make_shared<QStringList>();
    Worker* w = m_w.get();
    const bool ok = run([w, items, done, failures] {
        bool all = true;
        for (const Item& item : items) {
            if (w->cancelled())
                return false;
            all = w->removeTree(item.path, item.folder, done.get(), failures.get()) && all;
        }
        return all;
    });
    // The counts come back through shared pointers, because the task may outlive run.
    m_opDone = *done;
    m_opFailures << *failures;
    endOperation();
    if (m_opCancelled)
        logLineUi(Red, QStringLiteral("Deleting is aborted by user."));
    if (m_loggedOn)
        RefreshFolder();
    // A cancelled delete returns false even when every item it reached was removed.
    return ok && !m_opCancelled;
}

// ---------------------------------------------------------------- transfers

namespace {
// One step of a transfer walk, with local and remote as full byte paths.
struct Transfer {
    QByteArray remote, local; // full paths
    qint64 size = -1;
    int kind = 0; // 0 file, 1 folder to make, 2 link to make
    QByteArray link;
    qint64 mtime = -1, perms = -1; // from the listing, when known
};
} // namespace

// Passes the list on unchanged as marker lines.
bool cSftpSession::DownloadFiles(const QString& localBase, const QStringList& list) {
    QStringList lines;
    for (const QString& l : list)
        lines << l;
    return DownloadItems(localBase, lines);
}

// On the UI thread, marker lines become roots. A folder line gives its full path, saved under its
// last name; a file line gives a name in the current folder, with the size after the last ?. The
// worker walks folders breadth first into one flat list, parents before children, sums the sizes,
// then makes folders, recreates links and downloads files. Success needs no failures, no skipped
// names and no cancel.
bool cSftpSession::DownloadItems(const QString& localTarget, const QStringList& markerLines) {
    if (m_waitDepth > 0 || !m_loggedOn)
        return false;
    QDir().mkpath(localTarget);
    QByteArray base = QFile::encodeName(QDir::cleanPath(QFileInfo(localTarget).absoluteFilePath()));
    base = withSlash(base);
    const QByteArray current = withSlash(SftpNameToBytes(m_currentFolder));
    // What the window names: files of the current folder by name, folders by full path.
    struct Root {
        QByteArray remote, localName;
        bool folder;
        qint64 size;
    };
    QList<Root> roots;
    beginOperation();
    for (const QString& line : markerLines) {
        if (line.endsWith(u'/')) {
            const QByteArray remote = SftpNameToBytes(NormalizeRemotePath(line));
            QByteArray name = SftpNameToBytes(line);
            name = SftpBaseName(name);
            if (!SftpNameUsable(name)) {
                LogSkippedName(SftpNameFromBytes(name));
                m_opFailures << SftpNameFromBytes(name);
                continue;
            }
            roots << Root{remote, name, true, -1};
        } else {
            // The last ? splits, so a?b?1200 gives the name a?b and the size 1200. A line without
            // ? gives an unknown size.
            const int q = int(line.lastIndexOf(u'?'));
            const QString name = q >= 0 ? line.left(q) : line;
            const qint64 size = q >= 0 ? line.mid(q + 1).toLongLong() : -1;
            const QByteArray raw = SftpNameToBytes(name);
            if (!SftpNameUsable(raw)) {
                LogSkippedName(name);
                m_opFailures << name;
                continue;
            }
            roots << Root{current + raw, raw, false, size};
        }
    }
    auto done = std::make_shared<int>(0);
    auto failures = std::make_shared<QStringList>();
    auto skipped = std::make_shared<QStringList>();
    Worker* w = m_w.get();
    emit transferLabels(m_currentFolder, localTarget, QString());
    const bool ok = run([w, roots, base, done, failures, skipped] {
        // The walk first: every item and the total size, links kept as links.
        QList<Transfer> items;
        for (const Root& r : roots) {
            if (!r.folder) {
                items << Transfer{r.remote, base + r.localName, r.size, 0, {}};
                continue;
            }
            items << Transfer{r.remote, base + r.localName, -1, 1, {}};
            QList<QPair<QByteArray, QByteArray>> queue{{withSlash(r.remote), base + r.localName}};
            while (!queue.isEmpty()) {
                if (w->cancelled())
                    return false;
                const auto [remote, local] = queue.takeFirst();
                QList<RawEntry> entries;
                // A folder that cannot be listed is counted as failed, and the walk goes on with
                // the rest.
                if (!w->list(remote, &entries, skipped.get())) {
                    *failures << shown(SftpBaseName(remote));
                    continue;
                }
                for (const RawEntry& e : std::as_const(entries)) {
                    const QByteArray rp = remote + e.name, lp = local + '/' + e.name;
                    if (e.type == SSH_FILEXFER_TYPE_DIRECTORY) {
                        items << Transfer{rp, lp, -1, 1, {}};
                        queue << qMakePair(withSlash(rp), lp);
                    } else if (e.type == SSH_FILEXFER_TYPE_SYMLINK) {
                        items << Transfer{rp, lp, -1, 2, e.link};
                    } else if (e.type == SSH_FILEXFER_TYPE_REGULAR) {
                        // Permissions of 0 are taken as unknown, so download asks the server.
                        items << Transfer{rp, lp, e.size, 0, {}, e.mtime, e.perms ? qint64(e.perms) : -1};
                    }
                }
            }
        }
        // The sum covers files of known size only; unknown sizes add nothing.
        w->batchTotal = 0;
        for (const Transfer& t : items)
            w->batchTotal += qMax<qint64>(t.size, 0);
        int total = int(items.size()), n = 0;
        bool all = true;
        for (const Transfer& t : items) {
            if (w->cancelled())
                return false;
            const QString current = shown(t.remote);
            w->post([s = w->q, n, total, current] {
                emit s->itemsProgress(n, total, current);
                emit s->transferLabels(current, QString(), current.mid(current.lastIndexOf(u'/') + 1));
            });
            ++n;
            bool one = true;
            struct stat st;
            if (t.kind == 1) {
                // A folder of its own: never one reached through a link that is already here.
                if (::lstat(t.local.constData(), &st) == 0) {
                    one = S_ISDIR(st.st_mode);
                    if (!one)
                        w->log(Red, QStringLiteral("%1 is not a folder here: it was left alone.")
                                        .arg(quoted(shown(t.local))));
                } else {
                    // A new folder gets 0777, narrowed by the umask.
                    one = ::mkdir(t.local.constData(), 0777) == 0;
                }
            } else if (t.kind == 2) {
                // Only an old link is replaced. Anything else at that name makes symlink fail.
                if (::lstat(t.local.constData(), &st) == 0 && S_ISLNK(st.st_mode))
                    ::unlink(t.local.constData());
                one = !t.link.isEmpty() && t.link != "?" &&
                      ::symlink(t.link.constData(), t.local.constData()) == 0;
                if (!one)
                    w->log(Red, QStringLiteral("Could not make the link %1").arg(quoted(shown(t.local))));
            } else {
                one = w->download(t.remote, t.local, t.size, t.mtime, t.perms);
            }
            // A cancel is not counted as a failure of the item.
            if (one)
                ++*done;
            else if (!w->cancelled())
                *failures << shown(SftpBaseName(t.remote));
            all = all && one;
        }
        return all;
    });
    for (const QString& s : std::as_const(*skipped))
        LogSkippedName(s);
    m_opDone = *done;
    m_opFailures << *failures << *skipped;
    endOperation();
    if (m_opCancelled)
        logLineUi(Red, QStringLiteral("Downloading file(s) is aborted by user."));
    return ok && m_opFailures.isEmpty() && !m_opCancelled;
}

bool cSftpSession::UploadItems(const QStringList& localPaths, const QString& remoteFolder) {
    if (m_waitDepth > 0 || !m_loggedOn)
        return false;
    // An empty remoteFolder means the current folder; it is also the folder whose cache is dropped
    // at the end.
    const QString targetFolder = remoteFolder.isEmpty() ? m_currentFolder : NormalizeRemotePath(remoteFolder);
    const QByteArray target = withSlash(SftpNameToBytes(targetFolder));
    beginOperation();
    auto done = std::make_shared<int>(0);
    auto failures = std::make_shared<QStringList>();
    QList<QByteArray> locals;
    for (const QString& p : localPaths)
        locals << QFile::encodeName(QDir::cleanPath(QFileInfo(p).absoluteFilePath()));
    Worker* w = m_w.get();
    emit transferLabels(QFileInfo(localPaths.value(0)).absolutePath(), targetFolder, QString());
    const bool ok = run([w, locals, target, done, failures] {
        QList<Transfer> items;
        for (const QByteArray& root : locals) {
            // Each root lands in the target under its own last name.
            QList<QPair<QByteArray, QByteArray>> queue{{root, target + SftpBaseName(root)}};
            while (!queue.isEmpty()) {
                const auto [local, remote] = queue.takeFirst();
                struct stat st;
                if (::lstat(local.constData(), &st) != 0) {
                    *failures << shown(SftpBaseName(local));
                    continue;
                }
                if (S_ISLNK(st.st_mode)) {
                    QByteArray link(4096, '\0');
                    // readlink does not add a terminator, so n gives the length. An empty or
                    // unreadable link is left out.
                    const ssize_t n = ::readlink(local.constData(), link.data(), size_t(link.size()));
                    if (n > 0)
                        items << Transfer{remote, local, -1, 2, link.left(n)};
                } else if (S_ISDIR(st.st_mode)) {
                    items << Transfer{remote, local, -1, 1, {}};
                    // Names as the file system has them, whatever their bytes.
                    QList<QByteArray> names;
                    if (DIR* d = ::opendir(local.constData())) {
                        while (const dirent* e = ::readdir(d)) {
                            const QByteArray name(e->d_name);
                            if (name != "." && name != "..")
                                names << name;
                        }
                        ::closedir(d);
                    } else {
                        *failures << shown(SftpBaseName(local));
                    }
                    // Sorted by bytes, so the upload order does not depend on the directory's
                    // order.
                    std::sort(names.begin(), names.end());
                    for (const QByteArray& name : std::as_const(names))
                        queue << qMakePair(local + '/' + name, remote + '/' + name);
                } else if (S_ISREG(st.st_mode)) {
                    items << Transfer{remote, local, qint64(st.st_size), 0, {}};
                }
            }
        }
        w->batchTotal = 0;
        for (const Transfer& t : items)
            w->batchTotal += qMax<qint64>(t.size, 0);
        const int total = int(items.size());
        int n = 0;
        bool all = true;
        for (const Transfer& t : items) {
            if (w->cancelled())
                return false;
            const QString current = shown(t.local);
            w->post([s = w->q, n, total, current] {
                emit s->itemsProgress(n, total, current);
                emit s->transferLabels(current, QString(), current.mid(current.lastIndexOf(u'/') + 1));
            });
            ++n;
            bool one = true;
            if (t.kind == 1) {
                // A failed mkdir still counts as success when a folder, not a link, is already
                // there.
                if (sftp_mkdir(w->sftp, t.remote.constData(), 0777) != 0) {
                    sftp_attributes a = sftp_lstat(w->sftp, t.remote.constData());
                    one = a && a->type == SSH_FILEXFER_TYPE_DIRECTORY;
                    if (a)
                        sftp_attributes_free(a);
                    if (!one)
                        w->log(Red,
                               QStringLiteral("Could not make the folder %1").arg(quoted(shown(t.remote))));
                }
            } else if (t.kind == 2) {
                // Only an existing link is replaced. A file or folder there makes sftp_symlink
                // fail.
                if (sftp_attributes a = sftp_lstat(w->sftp, t.remote.constData())) {
                    if (a->type == SSH_FILEXFER_TYPE_SYMLINK)
                        sftp_unlink(w->sftp, t.remote.constData());
                    sftp_attributes_free(a);
                }
                one = sftp_symlink(w->sftp, t.link.constData(), t.remote.constData()) == 0;
                if (!one)
                    w->log(Red, QStringLiteral("Could not make the link %1: %2")
                                    .arg(quoted(shown(t.remote)), w->sftpError()));
            } else {
                one = w->upload(t.local, t.remote);
            }
            if (one)
                ++*done;
            else if (!w->cancelled())
                *failures << shown(SftpBaseName(t.local));
            all = all && one;
        }
        return all;
    });
    m_opDone = *done;
    m_opFailures << *failures;
    endOperation();
    if (m_opCancelled)
        logLineUi(Red, QStringLiteral("Uploading file(s) is aborted by user."));
    if (m_loggedOn) {
        // The target's listing and its subfolders' are dropped, because uploads may have changed
        // them. The current folder is reopened so the window shows the new files.
        dropListing(targetFolder, true);
        if (targetFolder == m_currentFolder)
            OpenFolder(m_currentFolder);
    }
    return ok && m_opFailures.isEmpty() && !m_opCancelled;
}
