// SPDX-License-Identifier: GPL-3.0-or-later
// TSshCore: the libssh session of one connection and the lock that keeps one thread in it (remote/ only).
#pragma once
#include <mutex>
#include <string>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

namespace velmora {

struct TSshCore {
    ssh_session Session = nullptr;
    sftp_session Sftp = nullptr;
    std::mutex Lock;
    std::string Where;

    ~TSshCore() {
        if (Sftp != nullptr)
            sftp_free(Sftp);
        if (Session != nullptr) {
            // Says goodbye without waiting for a far side that may be gone.
            ssh_set_blocking(Session, 0);
            if (ssh_is_connected(Session) != 0)
                ssh_disconnect(Session);
            ssh_free(Session);
        }
    }
};

} // namespace velmora
