// vexora-sandbox: a local HTTPS stand-in for the service's API, with a demo account.

#include "api_server.h"
#include "demo_zones.h"
#include "dns_server.h"
#include "sandbox_options.h"
#include "state_file.h"
#include "throwaway_pki.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

using namespace vexora::sandbox;

namespace {

// Every connection served at once needs a descriptor: take what the system grants.
std::size_t descriptors_for_connections() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1000;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur > 64 ? static_cast<std::size_t>(limit.rlim_cur - 64) : 1;
}

// The zones the sandbox serves: those of the state file, or the demo zones (which a new state
// file then keeps).
std::unique_ptr<StateFile> load_zones(Service &service, const SandboxOptions &options, std::string &error) {
    seed_accounts(service, options);
    if (options.state_file.empty()) {
        seed_demo_zones(service, options);
        return nullptr;
    }
    std::unique_ptr<StateFile> state = StateFile::open(options.state_file, error);
    if (!state)
        return nullptr;
    if (state->is_new()) {
        seed_demo_zones(service, options);
        if (!state->write_all(service.zones())) {
            error = "cannot write the state file " + options.state_file + ": " + state->last_error();
            return nullptr;
        }
    } else {
        if (options.seed_records >= 0)
            std::cerr << "vexora-sandbox: --seed-records is left out: " << options.state_file
                      << " already holds the zones\n";
        auto zones = state->read();
        if (!zones) {
            error = "cannot read the state file " + options.state_file + ": " + state->last_error();
            return nullptr;
        }
        service.restore(std::move(*zones));
    }
    service.keep_in(*state);
    return state;
}

} // namespace

int main(int argc, char **argv) {
    std::string error;
    const SandboxOptions options = parse_options(std::vector<std::string>(argv + 1, argv + argc), error);
    if (options.help) {
        std::cout << usage_text();
        return 0;
    }
    if (options.version) {
        std::cout << version_text();
        return 0;
    }
    if (!error.empty()) {
        std::cerr << "vexora-sandbox: " << error << "\n" << (options.usage_error ? "\n" + usage_text() : "");
        return 2;
    }
    if (!options.warning.empty())
        std::cerr << "vexora-sandbox: warning: " << options.warning << "\n";

    // SIGINT, SIGTERM and SIGHUP (a closed terminal) are taken by one waiting thread, which stops
    // the server cleanly; blocked before any other thread starts, so that every thread inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Service service(ServiceLimits{options.max_records, options.max_domains});
    const std::unique_ptr<StateFile> state = load_zones(service, options, error);
    if (!error.empty()) {
        std::cerr << "vexora-sandbox: " << error << "\n";
        return 1;
    }

    ServerLimits limits;
    limits.max_connections = std::min(options.max_connections, descriptors_for_connections());
    // Without --cert and --key: a CA and certificate of this run's own, gone when it stops.
    std::unique_ptr<ThrowawayPki> pki;
    if (options.cert_file.empty() && !(pki = ThrowawayPki::create(error))) {
        std::cerr << "vexora-sandbox: " << error << "\n";
        return 1;
    }
    std::unique_ptr<HttpsServer> server = HttpsServer::create(pki ? pki->cert_file() : options.cert_file,
                                                              pki ? pki->key_file() : options.key_file, limits, error);
    if (!server) {
        std::cerr << "vexora-sandbox: " << error << "\n";
        return 1;
    }
    const int port = server->listen_on_loopback(options.port);
    if (port <= 0) {
        std::cerr << "vexora-sandbox: cannot listen on 127.0.0.1 port " << options.port << "\n";
        return 1;
    }
    std::unique_ptr<DnsServer> dns;
    if (options.dns_port >= 0 && !(dns = DnsServer::listen_on_loopback(options.dns_port, DnsLimits{}, error))) {
        std::cerr << "vexora-sandbox: " << error << "\n";
        return 1;
    }
    RequestLog log(stderr, options.max_log_mb << 20);

    std::thread stopper([&service, &state, &options, &pki, stop_signals] {
        int signal_number = 0;
        sigwait(&stop_signals, &signal_number);
        // Every change is committed before its reply: once the change in progress is done,
        // nothing is lost by ending here, idle connections included. The log's commits go into
        // the file, so that a copy of the file alone holds them.
        service.freeze();
        std::string why;
        const bool closed = !state || state->close(why);
        if (!closed)
            std::cerr << "vexora-sandbox: cannot close the state file " << options.state_file << ": " << why << "\n";
        if (pki)
            pki->remove();
        std::fflush(nullptr);
        std::_Exit(closed ? 0 : 1);
    });
    stopper.detach();
    if (dns)
        dns->start(service);

    // Scripts wait for the first line. The demo credential is meant to be shown; a password the
    // user set is kept off the screen and out of whatever records this output.
    if (pki)
        std::cout << "CA for VEXORA_CA_BUNDLE: " << pki->ca_file() << std::endl;
    std::cout << "listening on https://127.0.0.1:" << port << "/" << std::endl;
    std::cout << "account: " << options.account << std::endl;
    std::cout << "password: " << (options.password_set ? password_not_shown : options.password) << std::endl;
    if (dns)
        std::cout << "dns on 127.0.0.1:" << dns->port() << std::endl;

    server->serve(api_handlers(service, log));
}
