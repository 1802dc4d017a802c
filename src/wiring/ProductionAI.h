#pragma once

namespace nembit {

class AIServiceAccount;

// The account as the AI layer sees it; none until the account subsystem
// provides its token and the service's address, so the managed AI reads as
// signed out.
AIServiceAccount* productionAIServiceAccount();

// Gives the shared chat engine and connections manager the account before
// their first use.
void installProductionAI();

} // namespace nembit
