// SPDX-License-Identifier: GPL-3.0-or-later
// The job name rules.
#include "editor/UJobName.h"

#include "base/UTrim.h"
#include "jobs/USyncTaskList.h"

namespace velmora {

// Tests a job name in a fixed order, blank, too long, already taken, and returns the message for
// the first failure or an empty string. Length is measured on the name as typed, blanks included,
// while the duplicate test trims both sides.
QString JobNameProblem(const TSyncTaskList& jobs, const QString& name, int jobIndex) {
    const std::string wanted = name.toStdString();
    if (TrimBlanks(wanted).empty())
        return QStringLiteral("The job name is empty, please give the job a name!");
    if (name.size() > kJobNameMaxLength)
        return QStringLiteral("The job name is longer than %1 characters, please shorten it!")
            .arg(kJobNameMaxLength);
    for (int i = 0; i < jobs.Count(); ++i) {
        const auto job = jobs.GetSyncTask(i);
        // Skipping its own index lets a job keep its name; -1 matches no index, so a new job is
        // compared with the whole list.
        if (i == jobIndex || !job)
            continue;
        if (TrimBlanks(job->SyncName) == TrimBlanks(wanted))
            return QStringLiteral("The Job name exists, please choose another name!");
    }
    return QString();
}

} // namespace velmora
