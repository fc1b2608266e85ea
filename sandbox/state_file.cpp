#include "state_file.h"

#include <sqlite3.h>

#include <set>
#include <string>
#include <type_traits>
#include <variant>

namespace vexora::sandbox {
namespace {

// Kept in meta under the key 'format'. open writes it with INSERT OR IGNORE, so an existing row
// stays as it is, and why_not_ours refuses a file whose number differs from this one.
constexpr int format_version = 1;
// Marks the file as this sandbox's in its header ("VXSB"); files of the first format have 0.
constexpr int application_id = 0x56585342;

// A record as its row holds it: with the domain it belongs to.
struct RecordRow : Record {
    std::uint64_t domain_id = 0;
};

// One column of a table: its name, its SQL declaration and the field it holds. The schema, the
// INSERT, the SELECT, the binding and the reading all come from the table below, so their column
// positions cannot drift apart.
template <class Row>
using Field = std::variant<std::uint64_t Row::*, long long Row::*, int Row::*, bool Row::*, std::string Row::*>;
template <class Row> struct Column {
    const char *name;
    const char *declaration;
    Field<Row> field;
};

const Column<Domain> domain_columns[] = {
    {"id", "INTEGER PRIMARY KEY", &Domain::id},
    {"name", "TEXT NOT NULL UNIQUE", &Domain::name},
    {"owner", "TEXT NOT NULL", &Domain::owner},
    {"status", "TEXT NOT NULL", &Domain::status},
    {"grade", "TEXT NOT NULL", &Domain::grade},
    {"ttl", "TEXT NOT NULL", &Domain::ttl},
    {"created_on", "INTEGER NOT NULL", &Domain::created_on},
    {"updated_on", "INTEGER NOT NULL", &Domain::updated_on},
    {"group_id", "INTEGER NOT NULL", &Domain::group_id},
};

const Column<RecordRow> record_columns[] = {
    {"id", "INTEGER PRIMARY KEY", &RecordRow::id},
    {"domain_id", "INTEGER NOT NULL REFERENCES domains(id) ON DELETE CASCADE", &RecordRow::domain_id},
    {"name", "TEXT NOT NULL", &RecordRow::name},
    {"type", "TEXT NOT NULL", &RecordRow::type},
    {"line", "TEXT NOT NULL", &RecordRow::line},
    {"value", "TEXT NOT NULL", &RecordRow::value},
    {"mx", "TEXT NOT NULL", &RecordRow::mx},
    {"ttl", "TEXT NOT NULL", &RecordRow::ttl},
    {"enabled", "INTEGER NOT NULL", &RecordRow::enabled},
    {"remark", "TEXT NOT NULL", &RecordRow::remark},
    {"updated_on", "INTEGER NOT NULL", &RecordRow::updated_on},
};

// "a, b, c", or with each column's declaration after its name.
template <class Row, std::size_t N> std::string column_list(const Column<Row> (&columns)[N], bool declared) {
    std::string list;
    for (const Column<Row> &column : columns)
        list += (list.empty() ? "" : ", ") + std::string(column.name) +
                (declared ? std::string(" ") + column.declaration : std::string());
    return list;
}

template <class Row, std::size_t N> std::string create_table(const char *table, const Column<Row> (&columns)[N]) {
    return std::string("CREATE TABLE IF NOT EXISTS ") + table + "(" + column_list(columns, true) + ");\n";
}

template <class Row, std::size_t N>
std::string insert_into(const char *table, const Column<Row> (&columns)[N], const char *verb) {
    std::string marks;
    for (std::size_t i = 0; i < N; ++i)
        marks += i ? ", ?" : "?";
    return std::string(verb) + " INTO " + table + "(" + column_list(columns, false) + ") VALUES(" + marks + ")";
}

template <class Row, std::size_t N> std::string select_from(const char *table, const Column<Row> (&columns)[N]) {
    return "SELECT " + column_list(columns, false) + " FROM " + table + " ORDER BY id";
}

const std::string &schema() {
    static const std::string text = "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);\n" +
                                    create_table("domains", domain_columns) + create_table("records", record_columns) +
                                    "CREATE INDEX IF NOT EXISTS records_by_domain ON records(domain_id, id);\n";
    return text;
}

// The text is fetched before its byte count: sqlite3_column_text may convert the value, and the
// count must be that of the converted form. A NULL column becomes an empty string.
std::string column_text(sqlite3_stmt *statement, int index) {
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, index));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, index))) : std::string();
}

std::uint64_t column_id(sqlite3_stmt *statement, int index) {
    return static_cast<std::uint64_t>(sqlite3_column_int64(statement, index));
}

int bind_id(sqlite3_stmt *statement, int index, std::uint64_t id) {
    return sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(id));
}

// Binds every column of the row to the statement's parameters in the table's order; false when
// SQLite refuses one.
template <class Row, std::size_t N>
bool bind_row(sqlite3_stmt *statement, const Column<Row> (&columns)[N], const Row &row) {
    for (std::size_t i = 0; i < N; ++i) {
        const int index = static_cast<int>(i) + 1;
        const int bound = std::visit(
            [&](auto member) {
                const auto &value = row.*member;
                if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>)
                    return sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()),
                                             SQLITE_TRANSIENT);
                else
                    return sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(value));
            },
            columns[i].field);
        if (bound != SQLITE_OK)
            return false;
    }
    return true;
}

// The row a SELECT of the table's columns stands on.
template <class Row, std::size_t N> Row read_row(sqlite3_stmt *statement, const Column<Row> (&columns)[N]) {
    Row row;
    for (std::size_t i = 0; i < N; ++i)
        std::visit(
            [&](auto member) {
                auto &value = row.*member;
                using Value = std::decay_t<decltype(value)>;
                const int index = static_cast<int>(i);
                if constexpr (std::is_same_v<Value, std::string>)
                    value = column_text(statement, index);
                else if constexpr (std::is_same_v<Value, bool>)
                    value = sqlite3_column_int64(statement, index) != 0;
                else
                    value = static_cast<Value>(sqlite3_column_int64(statement, index));
            },
            columns[i].field);
    return row;
}

// Calls read with each row of the statement; false when stepping failed.
template <class Read> bool for_each_row(sqlite3_stmt *statement, Read &&read) {
    // The loop ends at the first code other than SQLITE_ROW; SQLITE_DONE means every row was seen,
    // anything else is an error after possibly some rows. The statement is not reset, so callers
    // pass a freshly prepared one.
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW)
        read(statement);
    return step == SQLITE_DONE;
}

// Runs a prepared statement that returns no rows, and readies it for the next use.
bool run(sqlite3_stmt *statement) {
    const bool done = sqlite3_step(statement) == SQLITE_DONE;
    const bool reset = sqlite3_reset(statement) == SQLITE_OK;
    return sqlite3_clear_bindings(statement) == SQLITE_OK && done && reset;
}

// Readies a statement whose binding failed half way for the next use; false, for the caller.
bool abandon(sqlite3_stmt *statement) {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return false;
}

} // namespace

// Unlike sqlite3_close, the v2 form accepts a connection with unfinalized statements and defers
// the closing until they are gone.
void StateFile::DbDeleter::operator()(sqlite3 *db) const {
    sqlite3_close_v2(db);
}

void StateFile::StatementDeleter::operator()(sqlite3_stmt *statement) const {
    sqlite3_finalize(statement);
}

// Members are destroyed in reverse order of declaration, so the statements are finalized before
// m_db is closed. After a successful close() all of them are already empty.
StateFile::~StateFile() = default;

std::unique_ptr<StateFile> StateFile::open(const std::string &path, std::string &error) {
    std::unique_ptr<StateFile> state(new StateFile);
    sqlite3 *db = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    state->m_db.reset(db);
    if (opened != SQLITE_OK) {
        error = "cannot open the state file " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(opened));
        return nullptr;
    }
    if (sqlite3_extended_result_codes(db, 1) != SQLITE_OK) {
        error = "cannot open the state file " + path + ": " + sqlite3_errmsg(db);
        return nullptr;
    }
    const auto cannot_use = [&] {
        const bool busy = (sqlite3_errcode(db) & 0xFF) == SQLITE_BUSY;
        error = "cannot use the state file " + path + ": " +
                (busy ? std::string("another sandbox holds it") : state->last_error());
        return nullptr;
    };
    // Exclusive locking keeps a second sandbox off the file. Whose the file is, is read before
    // anything is written to it: another program's file is left byte for byte as it was.
    if (!state->exec("PRAGMA locking_mode=EXCLUSIVE") || !state->exec("BEGIN IMMEDIATE")) {
        if ((sqlite3_errcode(db) & 0xFF) != SQLITE_NOTADB)
            return cannot_use();
        error = path + " is not a state file of this sandbox: it is no SQLite database";
        return nullptr;
    }
    const std::string foreign = state->why_not_ours();
    if (!state->exec("ROLLBACK"))
        return cannot_use();
    if (!foreign.empty()) {
        error = path + " is not a state file of this sandbox: " + foreign;
        return nullptr;
    }
    // WAL with NORMAL sync: a commit is in the file before the reply goes out, so a killed process
    // loses nothing it confirmed; only a power cut could take the last commits back.
    if (!state->exec("PRAGMA journal_mode=WAL") || !state->exec("PRAGMA synchronous=NORMAL") ||
        !state->exec("PRAGMA foreign_keys=ON") || !state->exec("BEGIN IMMEDIATE") || !state->exec(schema().c_str()) ||
        !state->exec(("PRAGMA application_id=" + std::to_string(application_id)).c_str()) ||
        !state->exec(("INSERT OR IGNORE INTO meta VALUES('format', " + std::to_string(format_version) + ")").c_str()) ||
        !state->exec("COMMIT"))
        return cannot_use();
    for (const auto &[member, sql] : prepared())
        if (!(state.get()->*member = state->prepare(sql)))
            return cannot_use();
    Statement counted = state->prepare("SELECT count(*) FROM meta WHERE key = 'next_domain_id'");
    if (!counted || sqlite3_step(counted.get()) != SQLITE_ROW)
        return cannot_use();
    state->m_new = sqlite3_column_int(counted.get(), 0) == 0;
    return state;
}

const std::array<std::pair<StateFile::Statement StateFile::*, const char *>, 9> &StateFile::prepared() {
    static const std::string insert_domain = insert_into("domains", domain_columns, "INSERT");
    static const std::string insert_record = insert_into("records", record_columns, "INSERT OR REPLACE");
    static const std::array<std::pair<Statement StateFile::*, const char *>, 9> statements{{
        {&StateFile::m_begin, "BEGIN IMMEDIATE"},
        {&StateFile::m_commit, "COMMIT"},
        {&StateFile::m_rollback, "ROLLBACK"},
        {&StateFile::m_insert_domain, insert_domain.c_str()},
        {&StateFile::m_delete_domain, "DELETE FROM domains WHERE id = ?"},
        {&StateFile::m_insert_record, insert_record.c_str()},
        {&StateFile::m_delete_record, "DELETE FROM records WHERE id = ? AND domain_id = ?"},
        {&StateFile::m_set_counter, "INSERT OR REPLACE INTO meta VALUES(?, ?)"},
        {&StateFile::m_touch_domain, "UPDATE domains SET updated_on = ? WHERE id = ?"},
    }};
    return statements;
}

bool StateFile::close(std::string &error) {
    // Finalized first, because sqlite3_close refuses a connection that still has statements.
    for (const auto &[member, sql] : prepared())
        (this->*member).reset();
    // TRUNCATE copies the log's commits into the database and cuts the log to zero length. On
    // failure the connection stays with m_db, but the prepared statements are already gone.
    if (sqlite3_wal_checkpoint_v2(m_db.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK) {
        error = last_error();
        return false;
    }
    // The last connection's close removes the emptied log.
    if (sqlite3_close(m_db.get()) != SQLITE_OK) {
        error = last_error();
        return false;
    }
    // The connection is closed already; release drops the pointer without running the deleter,
    // which would close it a second time.
    m_db.release();
    return true;
}

// Checks from the outside in: header id, table names, format number. A failure of SQLite itself is
// returned as a reason too, so a file that cannot be examined is refused.
std::string StateFile::why_not_ours() {
    Statement id = prepare("PRAGMA application_id");
    Statement tables = prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    if (!id || sqlite3_step(id.get()) != SQLITE_ROW || !tables)
        return last_error();
    // An id of 0 is what a database has when none was set, so it decides nothing and the tables
    // are looked at.
    if (const int other = sqlite3_column_int(id.get(), 0); other != 0 && other != application_id)
        return "its header names another program (application id " + std::to_string(other) + ")";
    // Starts as the tables still expected; each one found is erased, so what remains is missing.
    // With meta and domains present, "records" remains and is named in the refusal.
    std::set<std::string> ours{"meta", "domains", "records"};
    std::string other_table;
    bool any = false;
    if (!for_each_row(tables.get(), [&](sqlite3_stmt *row) {
            const std::string name = column_text(row, 0);
            any = true;
            if (!ours.erase(name) && other_table.empty())
                other_table = name;
        }))
        return last_error();
    if (!any)
        return {}; // new, or created by this sandbox and stopped before its tables
    if (!other_table.empty())
        return "it holds the table " + other_table + ", which is none of the sandbox's";
    if (!ours.empty())
        return "it lacks the sandbox's table " + *ours.begin();
    // Prepared this late because it needs the meta table, whose presence has just been
    // established.
    Statement format = prepare("SELECT value FROM meta WHERE key = 'format'");
    if (!format)
        return last_error();
    if (sqlite3_step(format.get()) != SQLITE_ROW)
        return "its meta table names no format";
    if (const int version = sqlite3_column_int(format.get(), 0); version != format_version)
        return "it is of format " + std::to_string(version) + ", this sandbox reads format " +
               std::to_string(format_version);
    return {};
}

// The message buffer belongs to SQLite and changes with later calls, so a copy is returned.
std::string StateFile::last_error() const {
    return sqlite3_errmsg(m_db.get());
}

bool StateFile::exec(const char *sql) {
    return sqlite3_exec(m_db.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// On failure SQLite leaves the pointer null, so callers test the returned Statement. The
// persistent flag tells SQLite that the statement will be kept and reused.
StateFile::Statement StateFile::prepare(const char *sql) {
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v3(m_db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    return Statement(statement);
}

// A failed BEGIN leaves nothing to undo. A failed change and a failed COMMIT both end in the
// rollback, so that the next BEGIN does not meet an open transaction; its own result is ignored,
// since SQLite may have rolled back by itself after some errors.
template <class Changes> bool StateFile::in_transaction(Changes &&changes) {
    if (!run(m_begin.get()))
        return false;
    if (changes() && run(m_commit.get()))
        return true;
    run(m_rollback.get());
    return false;
}

std::optional<Zones> StateFile::read() {
    Zones zones;
    Statement counters = prepare("SELECT key, value FROM meta");
    Statement domains = prepare(select_from("domains", domain_columns).c_str());
    Statement records = prepare(select_from("records", record_columns).c_str());
    if (!counters || !domains || !records)
        return std::nullopt;
    const bool counted = for_each_row(counters.get(), [&](sqlite3_stmt *row) {
        const std::string key = column_text(row, 0);
        if (key == "next_domain_id")
            zones.next_domain_id = column_id(row, 1);
        else if (key == "next_record_id")
            zones.next_record_id = column_id(row, 1);
    });
    const bool domains_read = counted && for_each_row(domains.get(), [&](sqlite3_stmt *row) {
                                  Domain domain = read_row(row, domain_columns);
                                  zones.domains.emplace(domain.id, std::move(domain));
                              });
    // Ids grow with creation, and a modified record keeps its id: id order is the listing order.
    const bool records_read = domains_read && for_each_row(records.get(), [&](sqlite3_stmt *row) {
                                  RecordRow read = read_row(row, record_columns);
                                  const auto domain = zones.domains.find(read.domain_id);
                                  if (domain != zones.domains.end())
                                      domain->second.records.push_back(
                                          std::make_shared<const Record>(std::move(static_cast<Record &>(read))));
                              });
    if (!records_read)
        return std::nullopt;
    return zones;
}

bool StateFile::insert_domain(const Domain &domain) {
    sqlite3_stmt *s = m_insert_domain.get();
    if (!bind_row(s, domain_columns, domain))
        return abandon(s);
    if (!run(s))
        return false;
    for (const StoredRecord &record : domain.records)
        if (!insert_record(domain.id, *record))
            return false;
    return true;
}

bool StateFile::insert_record(std::uint64_t domain_id, const Record &record) {
    sqlite3_stmt *s = m_insert_record.get();
    RecordRow row;
    static_cast<Record &>(row) = record;
    row.domain_id = domain_id;
    if (!bind_row(s, record_columns, row))
        return abandon(s);
    return run(s);
}

bool StateFile::set_counter(const char *key, std::uint64_t value) {
    sqlite3_stmt *s = m_set_counter.get();
    if (sqlite3_bind_text(s, 1, key, -1, SQLITE_STATIC) != SQLITE_OK || bind_id(s, 2, value) != SQLITE_OK)
        return abandon(s);
    return run(s);
}

bool StateFile::set_counters(std::uint64_t next_domain_id, std::uint64_t next_record_id) {
    return set_counter("next_domain_id", next_domain_id) && set_counter("next_record_id", next_record_id);
}

bool StateFile::touch_domain(std::uint64_t domain_id, long long updated_on) {
    sqlite3_stmt *s = m_touch_domain.get();
    if (sqlite3_bind_int64(s, 1, updated_on) != SQLITE_OK || bind_id(s, 2, domain_id) != SQLITE_OK)
        return abandon(s);
    return run(s) && sqlite3_changes(m_db.get()) == 1;
}

bool StateFile::write_all(const Zones &zones) {
    const bool written = in_transaction([&] {
        // Records are deleted before the domains they refer to. The meta table is not emptied,
        // since it also holds the format number.
        if (!exec("DELETE FROM records") || !exec("DELETE FROM domains"))
            return false;
        for (const auto &[id, domain] : zones.domains)
            if (!insert_domain(domain))
                return false;
        return set_counters(zones.next_domain_id, zones.next_record_id);
    });
    // Changed only after the commit, so a failed write leaves the file counted as new.
    if (written)
        m_new = false;
    return written;
}

// Both counters are saved, as insert_domain also writes the records the domain already has.
bool StateFile::add_domain(const Domain &domain, std::uint64_t next_domain_id, std::uint64_t next_record_id) {
    return in_transaction([&] { return insert_domain(domain) && set_counters(next_domain_id, next_record_id); });
}

bool StateFile::remove_domain(std::uint64_t domain_id) {
    return in_transaction([&] {
        sqlite3_stmt *s = m_delete_domain.get();
        return bind_id(s, 1, domain_id) == SQLITE_OK ? run(s) : abandon(s);
    });
}

// The counter is committed with the record. If record 5000001 were kept while the counter still
// stood at 5000001, a restart could hand out that id again, and the insert would replace the older
// record.
bool StateFile::put_record(std::uint64_t domain_id, const Record &record, std::uint64_t next_record_id) {
    return in_transaction([&] {
        return insert_record(domain_id, record) && touch_domain(domain_id, record.updated_on) &&
               set_counter("next_record_id", next_record_id);
    });
}

bool StateFile::remove_record(std::uint64_t domain_id, std::uint64_t record_id, long long domain_updated_on) {
    return in_transaction([&] {
        sqlite3_stmt *s = m_delete_record.get();
        if (bind_id(s, 1, record_id) != SQLITE_OK || bind_id(s, 2, domain_id) != SQLITE_OK)
            return abandon(s);
        return run(s) && touch_domain(domain_id, domain_updated_on);
    });
}

} // namespace vexora::sandbox
