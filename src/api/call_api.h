#pragma once
// The standard exchange of every API operation.

#include "api/form_encoding.h"

#include <string>
#include <string_view>
#include <vector>

namespace vexora {

// The HTTPS base address of the API, ending in "/"; a method's address is it plus the method path.
void set_api_base_address(std::string address);
const std::string &api_base_address();

// Reads VEXORA_API_BASE_ADDRESS (else the built-in default) into the base address.
// Returns a message for the user when it is not an https:// address, else the empty text.
std::string configure_api_from_environment();

// How a list's reply is read. Whole for what plans or writes from a list (a plan, an apply, an
// import, an undo, a snapshot, the CLI's lists that scripts plan from): a reply whose root element
// never ends, or one framed by neither a length nor chunks that ended without close_notify, counts
// as no reply, its cause a broken connection, since records missing from it would be removed. As
// stated for the windows' lists, which show what came.
enum class ListReading { whole, as_stated };

// Posts the credentials, "&format=xml" and the fields to the method; the reply as UTF-8 text,
// or the empty text when no reply arrived (last_exchange_outcome() then says why). Every method but
// the two lists goes on a connection of its own, unless a ChangeSession is open.
std::string call_api(std::string_view method_path, const std::vector<FormField> &fields = {},
                     ListReading reading = ListReading::whole);

} // namespace vexora
