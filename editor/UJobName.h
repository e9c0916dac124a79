// SPDX-License-Identifier: GPL-3.0-or-later
// The rules a job's name follows, in the editor and in a rename.
#pragma once
#include <QString>

namespace velmora {

class TSyncTaskList;

// The longest name the editor's field takes.
constexpr int kJobNameMaxLength = 50;

// What is wrong with `name` as the name of the job at `jobIndex` (-1: a new job): empty, too
// long, or the name of another job of the list (blanks around it do not count), as the editor
// checks. Empty when the name is fine.
QString JobNameProblem(const TSyncTaskList& jobs, const QString& name, int jobIndex);

} // namespace velmora
