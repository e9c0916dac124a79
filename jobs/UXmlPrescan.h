// SPDX-License-Identifier: GPL-3.0-or-later
// A quick pass that refuses a job list's bytes before the XML parser sees them.
#pragma once
#include <string_view>

#include "base/UResult.h"

namespace velmora {

// A quick pass over a job list's bytes before the XML parser sees them, so that the parser is
// never handed work that grows without bound: libxml2 spends time that grows faster than the
// square of an element's attribute count, and a document type declaration can expand entities
// into gigabytes. Job lists need neither.

// An element may carry at most this many attributes (namespace declarations included).
constexpr int kMaxAttributesPerElement = 1000;

// Whether the bytes may be parsed; the error says why they are refused. Refused: a document
// type declaration, an element with more than `maxAttributes` attributes, and a declared encoding
// in which markup characters need not be what they seem (UTF-7, ISO-2022, EBCDIC, ...). A document
// that is not well-formed may pass; the parser refuses it.
TStatus PrescanXml(std::string_view bytes, int maxAttributes = kMaxAttributesPerElement);

} // namespace velmora
