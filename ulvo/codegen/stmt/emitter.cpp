/*
 * Creates an instruction builder over one function's stored record, resolving register ids through
 * a small adapter around the module's register table.
 */
#include "ulvo/codegen/stmt/emitter.h"

#include <memory>

namespace ulvo::codegen::stmt {

namespace {

class FactorySource final : public RegisterSource {
public:
    explicit FactorySource(std::shared_ptr<RegisterFactory> table) : table_(std::move(table)) {}
    tl::expected<const Register*, UlvoError> find_register(RegisterId id) const override {
        return table_->find(id);
    }

private:
    // Shared ownership keeps the table alive as long as the source.
    std::shared_ptr<RegisterFactory> table_;
};

} // namespace

InstructionBuilder emitter(Module& module, FunctionId function) {
    return InstructionBuilder(module.context.functions.at(function.number()),
                              std::make_shared<FactorySource>(module.context.registers()));
}

} // namespace ulvo::codegen::stmt
