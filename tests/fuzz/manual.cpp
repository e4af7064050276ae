// Fuzz target for the reader of manual-view operations: parses each input as JSON and reads it
// (and each of its members, and the value wrapped as an argument list would carry it) as an
// operation. Whatever happens must end in a record or an
// error text, never a crash or a hang; a value reads the same way twice.
#include <cstddef>
#include <cstdint>

#include "alvo.hpp"
#include "korvane/manual/operacao.hpp"

using namespace korvane;
using fuzz::exigir;

namespace {

void ler(const Json& valor) {
    const auto lido = desserializar_manual(valor);
    if (!lido) {
        exigir(!lido.error().texto.empty());
        return;
    }
    exigir(lido->index() < NOMES_OPERACOES_MANUAIS.size());
    exigir(desserializar_manual(valor) == lido);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    auto valor = analisar_json(fuzz::como_texto(dados, tamanho));
    if (!valor) return 0;
    ler(*valor);
    if (valor->is_structured())
        for (const auto& membro : *valor) ler(membro);
    // The same members under a tag taken from the input's own first text, if any.
    if (valor->is_object() && !valor->empty()) {
        Json etiquetado = *valor;
        const auto& primeiro = valor->begin().key();
        etiquetado["op"] = primeiro;
        ler(etiquetado);
    }
    return 0;
}
