// vexora-sandbox: a local HTTPS stand-in for the service's API, with a demo account.

#include "api_server.h"
#include "demo_zones.h"
#include "sandbox_options.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

using namespace vexora::sandbox;

int main(int argc, char **argv) {
    std::string error;
    const SandboxOptions options = parse_options(std::vector<std::string>(argv + 1, argv + argc), error);
    if (options.help) {
        std::cout << usage_text();
        return 0;
    }
    if (!error.empty()) {
        std::cerr << "vexora-sandbox: " << error << "\n\n" << usage_text();
        return 2;
    }

    // SIGINT and SIGTERM are taken by one waiting thread, which stops the server cleanly;
    // blocked before any other thread starts, so that every thread inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Service service;
    seed_demo_zones(service, options);

    httplib::SSLServer server(options.cert_file.c_str(), options.key_file.c_str());
    if (!server.is_valid()) {
        std::cerr << "vexora-sandbox: cannot use the certificate " << options.cert_file << " and key "
                  << options.key_file << "\n";
        return 1;
    }
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(100000);
    install_api(server, service);

    const int port = options.port == 0 ? server.bind_to_any_port("127.0.0.1")
                                       : (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port <= 0) {
        std::cerr << "vexora-sandbox: cannot listen on 127.0.0.1 port " << options.port << "\n";
        return 1;
    }

    std::thread stopper([&server, stop_signals] {
        int signal_number = 0;
        sigwait(&stop_signals, &signal_number);
        server.stop();
        // Idle keep-alive connections would hold the workers for their whole timeout; the state
        // lives in memory only, so after a short grace for requests in flight the process just ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::fflush(nullptr);
        std::_Exit(0);
    });
    stopper.detach();

    // Scripts wait for the first line; the demo credential is meant to be shown.
    std::cout << "listening on https://127.0.0.1:" << port << "/" << std::endl;
    std::cout << "account: " << options.account << std::endl;
    std::cout << "password: " << options.password << std::endl;

    const bool served = server.listen_after_bind();
    return served ? 0 : 1;
}
