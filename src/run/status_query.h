// STATUS: what an addition would find in the library, told without writing.
#pragma once

#include <functional>
#include <string>

#include "platform/platform.h"
#include "run/notices.h"
#include "run/update.h"

/// Tells whether the request's product is registered, reading the library
/// under the edit lock and writing nothing: status 0 when it is (a second
/// line on standard output names its section: the head, its Layer= and
/// Active= values), 2 when neither its title nor its folder is there, 98 when
/// ADD would end with 98, 1 when that cannot be told (the reason on standard
/// error). Where Windows keeps a copy of the library for virtualized programs
/// (VirtualStoreCopy), the copy is the one read.
UpdateOutcome QueryRegistration(const UpdateRequest& request);

/// One reading of a query under its locks: false when another program put a
/// new file in a locked one's place meanwhile, so that it is read again; else
/// the answer in *outcome, a failure's notice in *notice.
using QueryReading = std::function<bool(UpdateOutcome* outcome, HeldNotice* notice)>;

/// The answer of the first reading that gives one, each reading's notice shown
/// once its locks are released; 1 and replacedMessage on standard error when
/// another program replaced a file under every reading.
UpdateOutcome AnswerOfAReading(const QueryReading& readOnce, const std::string& replacedMessage);

/// Takes the edit lock of the file at path for a query; false, and told on
/// standard error, when another run kept it.
bool LockForQuery(const std::string& path, EditLock* lock);

/// True, and told on standard error, when a run that was ended in the middle
/// left the file at path partly rewritten, so that its state cannot be told.
bool IsLeftPartlyRewritten(const std::string& path);
