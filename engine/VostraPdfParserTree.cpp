#include "VostraPdfParser.h"

void CVostraPdfParser::BuildPageTree() {}
