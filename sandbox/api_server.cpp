/*
 * Builds the callbacks through which the HTTP server reaches the service. check_head accepts or
 * refuses a request by its path and method, answer decodes the form body, asks the service and
 * logs the result, and refused logs a status that it is given. The callbacks hold the service and
 * the log by reference, so both must outlive the returned handlers.
 */
#include "api_server.h"

namespace vexora::sandbox {

HttpHandlers api_handlers(Service &service, RequestLog &log) {
    HttpHandlers handlers;
    handlers.check_head = [](const HttpRequest &request) -> std::optional<HttpResponse> {
        // The empty path is tested first because substr(1) of an empty view throws. The leading
        // slash is not part of the method name.
        if (request.path.empty() || !Service::is_method(std::string_view(request.path).substr(1)))
            return refusal_response(404, "no such API method");
        if (request.method != "POST") {
            HttpResponse response = refusal_response(405, "API methods take POST only");
            response.headers.emplace_back("Allow", "POST");
            return response;
        }
        return std::nullopt;
    };
    handlers.answer = [&service, &log](const HttpRequest &request) {
        const auto fields = decode_form(request.body);
        if (!fields) {
            // The account is logged as a dash because the login is a form field, and this body
            // gave none.
            log.write(request.method, request.path, "-", "HTTP 400");
            return refusal_response(400, "the body is not form-encoded UTF-8");
        }
        ApiReply reply = service.answer(std::string_view(request.path).substr(1), *fields);
        HttpResponse response;
        response.status = reply.http_status;
        if (reply.http_status == 200)
            response.content_type = "text/xml; charset=utf-8";
        response.body = std::move(reply.xml);
        log.write(request.method, request.path, fields->get("login_email"),
                  reply.http_status == 200 ? reply.code : "HTTP " + std::to_string(reply.http_status));
        return response;
    };
    handlers.refused = [&log](const HttpRequest &request, int status) {
        log.write(request.method, request.path, "-", "HTTP " + std::to_string(status));
    };
    return handlers;
}

} // namespace vexora::sandbox
