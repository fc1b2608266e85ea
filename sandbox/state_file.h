#pragma once
// The zones kept in an SQLite file: one transaction per change, committed before the change is
// answered, so that a sandbox killed at any moment comes back with every change it confirmed.

#include "service.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace vexora::sandbox {

class StateFile {
public:
    // Opens the file, creating it when missing, and locks it for this process; nothing, with the
    // reason in error, when it cannot be used.
    static std::unique_ptr<StateFile> open(const std::string &path, std::string &error);
    ~StateFile();
    StateFile(const StateFile &) = delete;
    StateFile &operator=(const StateFile &) = delete;

    // True until zones were written to the file for the first time.
    bool is_new() const { return m_new; }
    std::optional<Zones> read();
    // Replaces everything in one transaction (a fresh file's seed).
    bool write_all(const Zones &zones);

    bool add_domain(const Domain &domain, std::uint64_t next_domain_id, std::uint64_t next_record_id);
    bool remove_domain(std::uint64_t domain_id);
    // Inserts the record or replaces the one with its id; the domain's updated_on follows it.
    bool put_record(std::uint64_t domain_id, const Record &record, std::uint64_t next_record_id);
    bool remove_record(std::uint64_t domain_id, std::uint64_t record_id, long long domain_updated_on);

    // Moves every commit from the write-ahead log into the file and closes it, so that the file
    // alone holds the state; false when that failed (the log then still holds it).
    bool close(std::string &error);

    // The last failure, for the log.
    std::string last_error() const;

private:
    struct DbDeleter {
        void operator()(sqlite3 *db) const;
    };
    struct StatementDeleter {
        void operator()(sqlite3_stmt *statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

    StateFile() = default;
    // The statements open prepares once, with their SQL; close finalizes them.
    static const std::array<std::pair<Statement StateFile::*, const char *>, 9> &prepared();
    // Why the open file is not this sandbox's, read without writing to it; "" when it is, or
    // holds no table yet.
    std::string why_not_ours();
    bool exec(const char *sql);
    Statement prepare(const char *sql);
    // Runs the changes between BEGIN and COMMIT; rolls back when one fails.
    template <class Changes> bool in_transaction(Changes &&changes);
    bool insert_domain(const Domain &domain);
    bool insert_record(std::uint64_t domain_id, const Record &record);
    bool set_counters(std::uint64_t next_domain_id, std::uint64_t next_record_id);
    bool set_counter(const char *key, std::uint64_t value);
    bool touch_domain(std::uint64_t domain_id, long long updated_on);

    std::unique_ptr<sqlite3, DbDeleter> m_db;
    Statement m_begin, m_commit, m_rollback;
    Statement m_insert_domain, m_delete_domain, m_insert_record, m_delete_record, m_set_counter, m_touch_domain;
    bool m_new = true;
};

} // namespace vexora::sandbox
