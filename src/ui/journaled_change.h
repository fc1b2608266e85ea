#pragma once
// The one way the windows send a change of a record: its journal entry is begun before the request
// and finished with its result after, in the data folder's journal that vexora-cli writes too.
// Runs on the exchange's worker thread; touches no widget.

#include "zone/record_change.h"

#include <functional>
#include <string>
#include <string_view>

// The change to a record of domainId (the open domain's name from the client state), journaled
// under the client state's account. group names the import it belongs to; newId receives a created
// record's id. A journal that cannot be written does not stop the change: the service holds the
// records, the journal only their history.
std::string sendRecordChange(const std::string &domainId, const vexora::zone::RecordChange &change,
                             const std::string &group = {}, std::string *newId = nullptr);

// A domain's addition ("add-domain") or removal ("remove-domain") by send, journaled as record
// changes are.
std::string sendDomainChange(const std::string &action, const std::string &domainId, const std::string &domainName,
                             std::string_view successText, const std::function<std::string()> &send);

// The entry of a change by the windows (program, account, domain), before it is begun.
vexora::zone::JournalEntry windowsJournalEntry(const std::string &domainId, const std::string &action);

// The journal of this user's data folder; empty when there is no such folder.
std::string windowsJournalPath();
