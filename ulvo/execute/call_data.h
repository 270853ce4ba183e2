#pragma once

// Call texts: "invoke Name(arg: value, ...)" lines read with the language's file parser, and
// the call data of one text as a zorn document of the zornized argument values.

#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "parser/ast/lexical_error.h"
#include "zorn/bytes.h"

namespace ulvo::execute {

// The statements of the texts joined by line feeds under the module line "velk cmdparser".
tl::expected<velk::ast::StmtList, velk::ast::LexicalError>
parse_commands(const std::vector<std::string>& commands);

// The messages of the call checks: the call-data parser and the test calls word them apart.
struct CallMessages {
    const char* invalid_command;
    const char* invalid_call;
    const char* outputs;
    const char* invalid_name;
    const char* scoped;
};
extern const CallMessages kCallDataMessages;
extern const CallMessages kTestCallMessages;

// A statement that is an endpoint call, taken apart.
struct EndpointCall {
    const velk::ast::StmtKind* statement = nullptr;
    const velk::ast::ExprKind::Call* call = nullptr;
    std::string name;
};

// Checks that the statement is an invoke, deploy or enlist of a plain endpoint name without
// outputs; `command` is the text shown for a statement of another kind.
tl::expected<EndpointCall, std::string> check_endpoint_call(const velk::ast::Stmt& statement,
                                                            const std::string& command,
                                                            const CallMessages& messages);

struct CallData {
    zorn::Bytes bytes;

    // The call data of the last call of the text; empty when the text holds no statement.
    static tl::expected<CallData, std::string> try_from(const std::string& text);
};

} // namespace ulvo::execute
