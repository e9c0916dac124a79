// SPDX-License-Identifier: GPL-3.0-or-later
// The sync window's sides over SSH: connections on the run's thread, questions on the window's.
#include "syncwindow/UFarSides.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QString>
#include <QWidget>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include "editor/USecretStore.h"
#include "remote/USshSide.h"
#include "widgets/UDialogs.h"

namespace velmora {
namespace {

// Gives a run the connected sides of its job that lie over SSH. WindowFarSides returns a function
// that runs on the run's thread and takes the left side, then the right: it parses the address,
// fetches the password, connects through the current opener and collects the results. Password and
// host key questions are posted to the window's thread by AskOnWindowThread while the run's thread
// waits. The opener is shared by all windows, so it is read and replaced under one lock.
TSshSideOpener& OpenerSlot() {
    static TSshSideOpener opener;
    return opener;
}
// Guards OpenerSlot: runs copy the opener on their own threads while another thread may replace
// it.
std::mutex& OpenerLock() {
    static std::mutex lock;
    return lock;
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// Runs `ask` on the window's thread and waits for the answer it hands to its reply (at once or
// later). Cancel ends the wait without one; so does a window that went before asking.
template <typename T>
std::optional<T> AskOnWindowThread(QWidget* window, std::function<void(std::function<void(T)> reply)> ask,
                                   const std::atomic<bool>& cancelled) {
    // Shared, because after a cancel this function returns while the question may still be open; a
    // late reply then still finds a living promise.
    auto answer = std::make_shared<std::promise<T>>();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    std::future<T> asked = answer->get_future();
    QMetaObject::invokeMethod(
        window,
        [ask = std::move(ask), answer, answered] {
            ask([answer, answered](T value) {
                // Only the first reply counts: a second set_value on the same promise would throw.
                if (!answered->exchange(true))
                    answer->set_value(std::move(value));
            });
        },
        Qt::QueuedConnection);
    // Looks at the cancel flag about every 20 ms. The loop handles no window events, so calling
    // this on the window's own thread would block the very question it waits for. An answer that
    // is ready wins over a cancel set at the same moment.
    while (asked.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        if (cancelled.load())
            return std::nullopt;
    return asked.get();
}

// Must run on the window's thread, as it shows a message box. Any result but Yes refuses the key.
bool AskHostKey(QWidget* window, const std::string& host, const std::string& fingerprint) {
    const QString text =
        QStringLiteral("The host %1 is not known yet.\n\nIts key's fingerprint is\n%2\n\nCompare it with the "
                       "one the host's administrator gives you. Connect and remember this key?")
            .arg(Text(host), Text(fingerprint));
    return TMessageBox::Show(window, text, QStringLiteral("Velmora"), QMessageBox::Question,
                             QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

} // namespace

std::shared_ptr<IFarFolder> FarFolderOf(const std::shared_ptr<TSshSide>& side) {
    return side->Folder();
}

TResult<TOpenedSshSide> OpenSideOverSsh(const TSshAddress& address, const TSshSideOptions& options) {
    TResult<std::shared_ptr<TSshSide>> side = OpenSshSide(address, options);
    if (!side)
        return std::move(side).Error();
    TOpenedSshSide opened;
    opened.Source = *side;
    opened.Folder = FarFolderOf(*side);
    // Holds the connection weakly, so a kept KeepAlive doesn't prolong its life; once the side is
    // gone the call does nothing.
    opened.KeepAlive = [weak = std::weak_ptr<TSshSide>(*side)] {
        if (const std::shared_ptr<TSshSide> alive = weak.lock())
            (void)alive->Session().SendKeepAlive(); // a connection that is gone fails the run's next call
    };
    return opened;
}

void SetSshSideOpenerForTesting(TSshSideOpener open) {
    std::lock_guard lock(OpenerLock());
    OpenerSlot() = std::move(open);
}

TFarSidesOpener WindowFarSides(QWidget* window) {
    // The window is there while its runs go: its end stops and joins them first.
    return [window](const TSyncTask& job, const std::atomic<bool>& cancelled) -> TResult<TFarSides> {
        TSshSideOpener open;
        {
            // The opener is copied under the lock and called after its release, so a slow
            // connection or an open question doesn't hold up other users of the slot.
            std::lock_guard lock(OpenerLock());
            open = OpenerSlot() ? OpenerSlot() : TSshSideOpener(OpenSideOverSsh);
        }
        TFarSides sides;
        std::vector<std::function<void()>> keepAlives;
        const QString jobName = Text(job.SyncName);
        for (const bool left : {true, false}) {
            const TFolderSource& side = left ? job.LFolder : job.RFolder;
            if (!IsFarSide(side))
                continue;
            TResult<TSshAddress> address = TSshAddress::Parse(side.FolerAllName);
            if (!address)
                return TextError(side.FolerAllName + ": " + address.Error().Message(), side.FolerAllName,
                                 address.Error().Errno);
            // A missing password is replied as an empty string, so no value here means only that
            // the wait was cancelled.
            const std::optional<QString> password = AskOnWindowThread<QString>(
                window,
                [key = SecretKey(jobName, left)](std::function<void(QString)> reply) {
                    // A store that fails leaves the agent and the keys to log in.
                    DefaultSecretStore()->ReadPassword(key, [reply](std::optional<QString> kept, QString) {
                        reply(kept.value_or(QString()));
                    });
                },
                cancelled);
            if (!password)
                return TextError("Connecting to " + side.FolerAllName + " was cancelled", {}, ECANCELED);
            TSshSideOptions options;
            options.Password = password->toStdString();
            // Options and the host key question refer to the caller's flag, which must outlive
            // them.
            options.Cancel = &cancelled;
            options.HostKeyQuestion = [window, &cancelled](const std::string& host,
                                                           const std::string& fingerprint) {
                const std::optional<bool> yes = AskOnWindowThread<bool>(
                    window,
                    [window, host, fingerprint](std::function<void(bool)> reply) {
                        reply(AskHostKey(window, host, fingerprint));
                    },
                    cancelled);
                // Checked again because a Yes can arrive just as the run is cancelled; no answer
                // counts as No.
                return yes.value_or(false) && !cancelled.load();
            };
            // A failure on the right side returns here too, and the left side already opened is
            // released with the local `sides`.
            TResult<TOpenedSshSide> opened = open(*address, options);
            if (!opened)
                return std::move(opened).Error();
            (left ? sides.Sources.Left : sides.Sources.Right) = opened->Source;
            (left ? sides.LeftFar : sides.RightFar) = opened->Folder;
            // An opener may leave KeepAlive empty, and calling an empty std::function throws.
            if (opened->KeepAlive)
                keepAlives.push_back(opened->KeepAlive);
        }
        // Callable even when no side is far: the list is then empty and the loop does nothing.
        sides.KeepAlive = [keepAlives = std::move(keepAlives)] {
            for (const auto& keepAlive : keepAlives)
                keepAlive();
        };
        return sides;
    };
}

} // namespace velmora
