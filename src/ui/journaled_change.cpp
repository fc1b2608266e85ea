#include "journaled_change.h"

#include "api/client_state.h"

using vexora::zone::ChangeJournal;
using vexora::zone::JournalEntry;

std::string windowsJournalPath() {
    const std::string folder = vexora::zone::data_folder();
    return folder.empty() ? std::string() : vexora::zone::journal_path(folder);
}

JournalEntry windowsJournalEntry(const std::string &domainId, const std::string &action) {
    const vexora::ClientState &state = vexora::client_state();
    JournalEntry entry;
    entry.program = "vexora-client";
    entry.account = vexora::zone::account_fingerprint(state.account);
    entry.domain_id = domainId;
    entry.domain = state.domain_name;
    entry.action = action;
    return entry;
}

std::string sendRecordChange(const std::string &domainId, const vexora::zone::RecordChange &change,
                             const std::string &group, std::string *newId) {
    const std::string path = windowsJournalPath();
    JournalEntry entry = windowsJournalEntry(domainId, change.action);
    entry.before = change.before;
    entry.after = change.after;
    entry.group = group;
    const ChangeJournal journal(path);
    std::string error;
    const bool begun = !path.empty() && journal.begin(entry, error);
    std::string created;
    const std::string message = vexora::zone::send_record_change(domainId, change, &created);
    if (newId)
        *newId = created;
    entry.created_id = created;
    if (begun) {
        journal.finish(entry, vexora::zone::change_result(message, vexora::zone::success_text(change)), message, error);
    }
    return message;
}
