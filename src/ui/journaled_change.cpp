/*
 * Fills a journal entry from the client state and hands it, with a function that does the sending,
 * to send_journaled, whose message is the result the callers get. Record and domain changes differ
 * only in what they add to the entry and in that function.
 */
#include "ui/journaled_change.h"

#include "api/client_state.h"

using vexora::zone::JournalEntry;

std::string windowsJournalPath() {
    const std::string folder = vexora::zone::data_folder();
    // No folder stays an empty path, which the history window tests for.
    return folder.empty() ? std::string() : vexora::zone::journal_path(folder);
}

JournalEntry windowsJournalEntry(const std::string &domainId, const std::string &action) {
    const vexora::ClientState &state = vexora::client_state();
    JournalEntry entry;
    entry.program = "vexora-client";
    // The journal gets a fingerprint of the account, not its name.
    entry.account = vexora::zone::account_fingerprint(state.account);
    entry.domain_id = domainId;
    entry.domain = state.domain_name;
    entry.action = action;
    return entry;
}

std::string sendRecordChange(const std::string &domainId, const vexora::zone::RecordChange &change,
                             const std::string &group, std::string *newId) {
    JournalEntry entry = windowsJournalEntry(domainId, change.action);
    entry.before = change.before;
    entry.after = change.after;
    entry.group = group;
    const std::string message =
        vexora::zone::send_journaled(
            windowsJournalPath(), entry, vexora::zone::success_text(change),
            [&](std::string &created) { return vexora::zone::send_record_change(domainId, change, &created); })
            .message;
    // Read only after send_journaled has returned, because the id comes out of the sending; a null
    // newId means the caller does not need it.
    if (newId)
        *newId = entry.created_id;
    return message;
}

std::string sendDomainChange(const std::string &action, const std::string &domainId, const std::string &domainName,
                             std::string_view successText, const std::function<std::string()> &send) {
    JournalEntry entry = windowsJournalEntry(domainId, action);
    // Replaces the open domain's name: the domain added or removed need not be the open one.
    entry.domain = domainName;
    return vexora::zone::send_journaled(windowsJournalPath(), entry, successText, [&](std::string &) { return send(); })
        .message;
}
