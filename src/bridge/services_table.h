#pragma once
#include "bridge/method_table.h"
#include "services/auth_service.h"
#include "services/print_service.h"
#include "services/template_service.h"

namespace cp::bridge {

// The twelve bridged methods, services in the order AuthService,
// TemplateService, PrintService. Throws std::logic_error on an identifier clash.
MethodTable buildMethodTable(AuthService& auth, TemplateService& templates, PrintService& print);

}  // namespace cp::bridge
