/*
 * Checks how journaled zone changes are turned back into requests, using hand-built journal
 * entries and a listed table in place of the service. An UndoTarget and the current rows go
 * through plan_undo, which yields steps with conflict marks, and undo_changes then turns the steps
 * to be sent into a ZonePlan. Other tests cover undo_refusal, which compares the target with the
 * account and domain in use, and the way a journal on disk is scanned for what can be undone. The
 * helpers at the top build records, rows and entries that agree with each other, so each test
 * states only what differs.
 */
#include "zone/undo_plan.h"

#include "api/list_records.h"
#include "api/message_texts.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vexora::zone;
using vexora::RowTable;

namespace {

// The initializer is positional and mostly strings, so a changed field order in JournalRecord
// could still compile and put values in the wrong fields. An id of "" is a record whose id was not
// known when the entry was written; a record that does not exist is passed as {} instead.
JournalRecord rec(std::string id, std::string host, std::string type, std::string value, std::string ttl = "600",
                  bool enabled = true) {
    return {true, std::move(id),  std::move(host), std::move(type), "默认", std::move(value),
            "0",  std::move(ttl), enabled};
}

// The column order (id, line, host, value, type, mx, ttl, state) differs from the field order
// rec() fills in, and the enabled flag becomes one of the display texts. Both must match what
// plan_undo reads, or untouched records would look changed.
RowTable listed(const std::vector<JournalRecord> &records) {
    RowTable rows;
    for (const JournalRecord &r : records)
        rows.append_row({r.id, r.line, r.host, r.value, r.type, r.mx, r.ttl,
                         std::string(r.enabled ? vexora::texts::record_enabled : vexora::texts::record_disabled)});
    return rows;
}

const std::string account = account_fingerprint("user@example.com");

JournalEntry change(std::string action, JournalRecord before, JournalRecord after, std::string group = {}) {
    // The counter is shared by all tests in the process, which keeps a group's id distinct from
    // its members' ids. The actual number depends on which tests ran before, so tests compare with
    // entry.entry, never with a literal such as "e1".
    static int counter = 0;
    JournalEntry entry;
    entry.entry = "e" + std::to_string(++counter);
    entry.program = "vexora-client";
    entry.account = account;
    entry.domain_id = "7";
    entry.domain = "example.com";
    entry.action = std::move(action);
    entry.before = std::move(before);
    entry.after = std::move(after);
    entry.group = std::move(group);
    entry.result = JournalResult::done;
    return entry;
}

// A change outside any group is both the target's entry and its only change. The two are separate
// copies, so altering one leaves the other as it was.
UndoTarget single(const JournalEntry &entry) {
    return {entry, {entry}};
}

// An import that created api, changed www and removed mail; mx was not in it.
struct ImportFixture {
    // Must stay the first member: members are initialized in declaration order, and the three
    // below copy import.entry as their group.
    JournalEntry import = change("import", {}, {});
    JournalEntry created = change("create", {}, rec("", "api", "A", "192.0.2.9"), import.entry);
    JournalEntry modified =
        change("modify", rec("101", "www", "A", "192.0.2.1"), rec("101", "www", "A", "192.0.2.2"), import.entry);
    JournalEntry removed = change("remove", rec("102", "mail", "A", "192.0.2.3"), {}, import.entry);
    UndoTarget target() {
        // The created record itself carries no id; the id the service gave is kept apart in
        // created_id. It has to be set before created is copied into the target.
        created.created_id = "201";
        return {import, {created, modified, removed}};
    }
};

TEST(UndoPlan, AnImportUndoneAfterAColleaguesTwoChangesShowsBothAsConflictsAndChangesNothingElse) {
    ImportFixture f;
    // Since the import a colleague changed api's value and removed www.
    const RowTable now = listed({rec("201", "api", "A", "192.0.2.10"), rec("103", "mx", "MX", "mail.example.com."),
                                 rec("104", "@", "NS", "ns1.example.net.")});
    const UndoPlan plan = plan_undo(f.target(), now);
    ASSERT_EQ(plan.steps.size(), 3u);
    // Removals first: api, changed since, is a conflict that would remove it.
    EXPECT_TRUE(plan.steps[0].conflict);
    EXPECT_EQ(plan.steps[0].change.kind, PlannedChange::Kind::remove);
    EXPECT_EQ(plan.steps[0].now.value, "192.0.2.10");
    EXPECT_FALSE(plan.steps[0].undone.present);
    // www, removed since, would come back as it was before the import.
    const auto creation = [&](const std::string &host) {
        // Looked up by the host that would come back, so the test does not fix the order of www
        // and mail among the steps.
        return std::find_if(plan.steps.begin(), plan.steps.end(),
                            [&](const UndoStep &s) { return s.undone.host == host; });
    };
    ASSERT_NE(creation("www"), plan.steps.end());
    EXPECT_TRUE(creation("www")->conflict);
    EXPECT_FALSE(creation("www")->now.present);
    EXPECT_EQ(creation("www")->undone.value, "192.0.2.1");
    // mail, untouched since its removal, comes back without a question.
    ASSERT_NE(creation("mail"), plan.steps.end());
    EXPECT_FALSE(creation("mail")->conflict);

    // With an empty choice no conflict is sent, which leaves only mail of the three steps.
    const ZonePlan sent = undo_changes(plan, {});
    ASSERT_EQ(sent.changes.size(), 1u);
    EXPECT_EQ(sent.changes[0].kind, PlannedChange::Kind::create);
    EXPECT_EQ(sent.changes[0].wanted.host, "mail");
    // One flag per step, by index. Only conflicts need a flag: choosing step 0 adds the removal of
    // api, while mail goes out although its own flag is false, hence two changes.
    std::vector<bool> chosen(plan.steps.size(), false);
    chosen[0] = true;
    EXPECT_EQ(undo_changes(plan, chosen).changes.size(), 2u);
}

TEST(UndoPlan, EachChangeIsInvertedWhereItsRecordIsAsItLeftItAndIsAConflictOtherwise) {
    struct Case {
        const char *name;
        JournalEntry entry;
        std::vector<JournalRecord> now;
        int steps, conflicts, unchanged;
        // Compared only when a step is expected, so rows with 0 steps leave the default.
        PlannedChange::Kind kind = PlannedChange::Kind::create;
    };
    JournalEntry created = change("create", {}, rec("", "api", "A", "192.0.2.9"));
    created.created_id = "201";
    // Without the id the live record has to be found by its content; the expected result is still
    // a removal without conflict.
    JournalEntry created_without_id = created;
    created_without_id.created_id.clear();
    // Type, value and TTL change together. The untouched case lists the address as 2001:db8:0::1
    // against 2001:db8::1 here, so another spelling of the same address must not count as a
    // change.
    const JournalEntry modified =
        change("modify", rec("101", "www", "A", "192.0.2.1"), rec("101", "www", "AAAA", "2001:db8::1", "60"));
    const JournalEntry disabled =
        change("disable", rec("101", "www", "A", "192.0.2.1"), rec("101", "www", "A", "192.0.2.1", "600", false));
    const JournalEntry removed = change("remove", rec("102", "mail", "A", "192.0.2.3"), {});
    // Three outcomes recur. A record still as the change left it gives a plain step; one already
    // back in its earlier state gives no step and counts as unchanged, even under a new id (mail
    // returns as 301, not 102); anything else is a conflict. A disabled record that has since gone
    // would have to be created, not modified.
    const std::vector<Case> cases = {
        {"created, untouched", created, {rec("201", "api", "A", "192.0.2.9")}, 1, 0, 0, PlannedChange::Kind::remove},
        {"created, journaled without its id",
         created_without_id,
         {rec("201", "api", "A", "192.0.2.9")},
         1,
         0,
         0,
         PlannedChange::Kind::remove},
        {"created, removed since", created, {}, 0, 0, 1},
        {"created, disabled since",
         created,
         {rec("201", "api", "A", "192.0.2.9", "600", false)},
         1,
         1,
         0,
         PlannedChange::Kind::remove},
        {"modified, untouched",
         modified,
         {rec("101", "www", "AAAA", "2001:db8:0::1", "60")},
         1,
         0,
         0,
         PlannedChange::Kind::modify},
        {"modified, its TTL changed since",
         modified,
         {rec("101", "www", "AAAA", "2001:db8::1", "300")},
         1,
         1,
         0,
         PlannedChange::Kind::modify},
        {"modified, put back since", modified, {rec("101", "www", "A", "192.0.2.1")}, 0, 0, 1},
        {"disabled, untouched",
         disabled,
         {rec("101", "www", "A", "192.0.2.1", "600", false)},
         1,
         0,
         0,
         PlannedChange::Kind::modify},
        {"disabled, removed since", disabled, {}, 1, 1, 0, PlannedChange::Kind::create},
        {"removed, untouched", removed, {}, 1, 0, 0, PlannedChange::Kind::create},
        {"removed, made again since", removed, {rec("301", "mail", "A", "192.0.2.3")}, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<JournalRecord> rows = c.now;
        // A record the journal never mentions stands in every table, to show that no step picks it
        // up.
        rows.push_back(rec("900", "untouched", "TXT", "keep me"));
        const UndoPlan plan = plan_undo(single(c.entry), listed(rows));
        // Fatal on a mismatch, because steps[0] is read below.
        ASSERT_EQ(plan.steps.size(), static_cast<size_t>(c.steps));
        EXPECT_EQ(plan.unchanged, c.unchanged);
        EXPECT_EQ(std::count_if(plan.steps.begin(), plan.steps.end(), [](const UndoStep &s) { return s.conflict; }),
                  c.conflicts);
        if (c.steps > 0) {
            EXPECT_EQ(plan.steps[0].change.kind, c.kind);
            EXPECT_NE(plan.steps[0].change.id, "900");
        }
    }
}

TEST(UndoPlan, TheChangesOfOneRecordWithinAGroupAreUndoneAsOne) {
    // An apply created a record the file holds disabled, then disabled it by the id it got.
    JournalEntry apply = change("import", {}, {});
    const JournalEntry created = change("create", {}, rec("", "api", "A", "192.0.2.9"), apply.entry);
    // Only this change names id 201; the create has none. Taken alone, the create would meet a
    // disabled row and be a conflict, as in "created, disabled since" above. Joined, the net
    // effect is from no record to a disabled one, which matches the listing, so one removal is
    // enough.
    const JournalEntry disabled = change("disable", rec("201", "api", "A", "192.0.2.9"),
                                         rec("201", "api", "A", "192.0.2.9", "600", false), apply.entry);
    const UndoPlan plan =
        plan_undo({apply, {created, disabled}}, listed({rec("201", "api", "A", "192.0.2.9", "600", false)}));
    ASSERT_EQ(plan.steps.size(), 1u);
    EXPECT_FALSE(plan.steps[0].conflict);
    EXPECT_EQ(plan.steps[0].change.kind, PlannedChange::Kind::remove);
    EXPECT_EQ(plan.steps[0].change.id, "201");
}

TEST(UndoPlan, AnEntryOfAnotherAccountOrWhoseDomainDisagreesIsRefused) {
    ImportFixture f;
    UndoTarget target = f.target();
    // The domain name is compared without regard to case or a final dot.
    EXPECT_EQ(undo_refusal(target, account, "7", "EXAMPLE.com."), UndoRefusal::none);
    EXPECT_EQ(undo_refusal(target, account_fingerprint("other@example.com"), "7", "example.com"),
              UndoRefusal::other_account);
    // The id names another domain of the account than the name does, in the entry or in one change.
    EXPECT_EQ(undo_refusal(target, account, "8", "example.com"), UndoRefusal::other_domain);
    // The entry itself still says 7, so each change's domain has to be checked too.
    target.changes[1].domain_id = "8";
    EXPECT_EQ(undo_refusal(target, account, "7", "example.com"), UndoRefusal::other_domain);
    UndoTarget failed = single(change("remove", rec("102", "mail", "A", "192.0.2.3"), {}));
    // The entry's own result stays done; the refusal comes from having no change that took effect.
    failed.changes[0].result = JournalResult::failed;
    EXPECT_EQ(undo_refusal(failed, account, "7", "example.com"), UndoRefusal::nothing_to_undo);
}

TEST(UndoPlan, TheJournalTellsWhatCanBeUndoneAndFindsAGroupWithItsChangesInOrder) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "undo-plan-test";
    // A failed ASSERT leaves the test before the cleanup at its end, so entries from such a run
    // must be cleared first or they would show up in the scan.
    std::filesystem::remove_all(folder);
    const std::string path = journal_path(folder.string());
    const ChangeJournal journal(path);
    std::string error;
    ImportFixture f;
    JournalEntry single_change = change("remove", rec("105", "old", "A", "192.0.2.5"), {});
    JournalEntry refused = change("remove", rec("106", "x", "A", "192.0.2.6"), {});
    ASSERT_TRUE(journal.begin(single_change, error));
    ASSERT_TRUE(journal.finish(single_change, JournalResult::done, "", error));
    ASSERT_TRUE(journal.begin(f.import, error));
    for (JournalEntry *member : {&f.created, &f.modified, &f.removed}) {
        // Set after begin() has run on the import, so that members carry the entry id it holds by
        // then.
        member->group = f.import.entry;
        ASSERT_TRUE(journal.begin(*member, error));
        ASSERT_TRUE(journal.finish(*member, JournalResult::done, "", error));
    }
    ASSERT_TRUE(journal.finish(f.import, JournalResult::done, "", error));
    ASSERT_TRUE(journal.begin(refused, error));
    ASSERT_TRUE(journal.finish(refused, JournalResult::failed, "记录不存在", error));

    // Members of a group are not undoable by themselves, only through their import, and the newest
    // remove is not because it failed. That leaves two true values: the import and the single
    // remove before it.
    std::vector<std::pair<std::string, bool>> seen;
    scan_undoable(path, [&](JournalEntry &&entry, bool undoable) {
        seen.emplace_back(entry.action, undoable);
        return true;
    });
    // Newest first: the import's changes were begun after it.
    const std::vector<std::pair<std::string, bool>> expected = {{"remove", false}, {"remove", false}, {"modify", false},
                                                                {"create", false}, {"import", true},  {"remove", true}};
    EXPECT_EQ(seen, expected);

    // The predicate accepts everything, so the newest undoable entry wins: the failed remove is
    // passed over and the import found.
    const UndoFind last = find_undoable(path, [](const JournalEntry &) { return true; });
    ASSERT_TRUE(last.target);
    EXPECT_EQ(last.target->entry.entry, f.import.entry);
    ASSERT_EQ(last.target->changes.size(), 3u);
    // The scan runs newest first, but a group's changes come back in the order they were made.
    EXPECT_EQ(last.target->changes[0].action, "create");
    EXPECT_EQ(last.target->changes[2].action, "remove");
    std::filesystem::remove_all(folder);
}

} // namespace

// An undo that would empty the zone, or take more than its share of a large one, names the removal
// limit as a file's plan does, so every face asks before it.
TEST(UndoPlan, RemovalsPastTheLimitNameIt) {
    // The NS record of @ is not counted as content: 2 created and 0 others is limited though that
    // row stays. Of 12 other records, removing 4 passes the limit and removing 3 does not.
    // Removing 2 of 5 is a larger share, yet a zone that small is not limited.
    struct Case {
        int created, others;
        bool limited;
    };
    for (const Case c : {Case{2, 0, true}, Case{4, 8, true}, Case{3, 9, false}, Case{2, 3, false}}) {
        JournalEntry apply = change("apply", {}, {});
        std::vector<JournalEntry> changes;
        std::vector<JournalRecord> now{rec("900", "@", "NS", "ns1.example.net.")};
        for (int i = 0; i < c.created; ++i) {
            const std::string id = std::to_string(300 + i), host = "new" + std::to_string(i);
            changes.push_back(change("create", {}, rec("", host, "A", "192.0.2.9"), apply.entry));
            // Matches the id of the row added below, so each removal is free of conflict and is
            // sent with the empty choice.
            changes.back().created_id = id;
            now.push_back(rec(id, host, "A", "192.0.2.9"));
        }
        for (int i = 0; i < c.others; ++i)
            now.push_back(rec(std::to_string(500 + i), "old" + std::to_string(i), "A", "192.0.2.1"));
        const ZonePlan plan = undo_changes(plan_undo({apply, changes}, listed(now)), {});
        // The limit is only reported; every removal stays in the plan.
        EXPECT_EQ(plan.changes.size(), static_cast<size_t>(c.created));
        EXPECT_EQ(plan.removal_limit.has_value(), c.limited) << c.created << " of " << c.others;
    }
}
