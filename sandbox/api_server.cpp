#include "api_server.h"

#include "reply_xml.h"

#include <cstdio>
#include <ctime>

namespace vexora::sandbox {
namespace {

// Request texts go into the log line by line: control characters would forge lines.
// Long texts are cut, so that a hostile request cannot flood the log.
std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text.substr(0, 200))
        out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    return out.empty() ? "-" : out;
}

void log_line(const httplib::Request &request, std::string_view account, std::string_view result) {
    const std::string line = format_time(std::time(nullptr)) + " " + printable(request.method) + " " +
                             printable(request.path) + " " + printable(account) + " " + std::string(result) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void refuse(httplib::Response &response, int status, const char *text) {
    response.status = status;
    response.set_header("Connection", "close");
    response.set_content(std::string(text) + "\n", "text/plain; charset=utf-8");
}

} // namespace

void install_api(httplib::Server &server, Service &service) {
    server.set_payload_max_length(max_body_bytes);

    server.set_pre_routing_handler([](const httplib::Request &request, httplib::Response &response) {
        if (request.path.empty() || !Service::is_method(std::string_view(request.path).substr(1))) {
            refuse(response, 404, "no such API method");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (request.method != "POST") {
            refuse(response, 405, "API methods take POST only");
            response.set_header("Allow", "POST");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // The body is read here rather than by the library, which caps form bodies far below our limit.
    server.Post(R"(/[A-Za-z]+\.[A-Za-z]+)", [&service](const httplib::Request &request, httplib::Response &response,
                                                       const httplib::ContentReader &read_content) {
        std::string body;
        bool too_large = false;
        const bool complete = read_content([&](const char *data, size_t length) {
            too_large = body.size() + length > max_body_bytes;
            if (!too_large)
                body.append(data, length);
            return !too_large;
        });
        if (too_large)
            return refuse(response, 413, "request body over 64 KiB");
        if (!complete)
            return; // the library answers a body it could not read (or one over the limit it knows)
        const auto fields = decode_form(body);
        if (!fields)
            return refuse(response, 400, "the body is not form-encoded UTF-8");
        const ApiReply reply = service.answer(std::string_view(request.path).substr(1), *fields);
        response.set_content(reply.xml, "text/xml; charset=utf-8");
        log_line(request, fields->get("login_email"), reply.code);
    });

    // Requests refused before or instead of the API handler still get their line.
    server.set_logger([](const httplib::Request &request, const httplib::Response &response) {
        if (response.status != 200)
            log_line(request, "-", "HTTP " + std::to_string(response.status));
    });
}

} // namespace vexora::sandbox
