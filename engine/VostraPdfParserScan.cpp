/*
 * Defines the parser's ScanTokens and ReadObjects; both bodies are empty, so each returns at once.
 */
#include "VostraPdfParser.h"

void CVostraPdfParser::ScanTokens() {}
void CVostraPdfParser::ReadObjects() {}
