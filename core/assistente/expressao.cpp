// The assistant's bounded regular expressions: compiling a pattern (machine code where the
// search is not counted) and one search, stopped past its limits or its step budget.
#include "expressao.hpp"

#include <memory>

namespace korvane {

namespace {

// Callout run at every pattern item when the pattern was compiled with PCRE2_AUTO_CALLOUT. dados
// points to the search's remaining budget.
int contar_passo(pcre2_callout_block*, void* dados) {
    auto& restante = *static_cast<std::uint64_t*>(dados);
    // A nonzero return aborts the match with that code, so buscar reports failure. With the budget
    // set to 20,000,000, the 20,000,001st callout stops the search.
    if (restante == 0) return PCRE2_ERROR_MATCHLIMIT;
    --restante;
    return 0;
}

}  // namespace

Expressao::Expressao(std::string_view padrao, bool contar, std::uint32_t opcoes, bool jit) : contar_(contar) {
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> compilacao(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    // If no compile context can be made, codigo_ stays null. valida() is then false and every
    // buscar returns none.
    if (!compilacao) return;
    // Only LF counts as a newline, so in multiline mode ^ and $ react to "\n" alone.
    pcre2_set_newline(compilacao.get(), PCRE2_NEWLINE_LF);
    int erro = 0;
    PCRE2_SIZE posicao = 0;
    // The error code and offset are not kept. A pattern that fails to compile leaves codigo_ null.
    codigo_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(padrao.data()), padrao.size(),
                            PCRE2_UTF | PCRE2_UCP | opcoes | (contar ? PCRE2_AUTO_CALLOUT : 0u), &erro, &posicao,
                            compilacao.get());
    // Without machine code the searches still run, interpreted.
    if (codigo_ != nullptr && jit && !contar) (void)pcre2_jit_compile(codigo_, PCRE2_JIT_COMPLETE);
}

// pcre2_code_free does nothing for null, so an invalid expression can be destroyed too.
Expressao::~Expressao() { pcre2_code_free(codigo_); }

std::optional<std::vector<std::pair<std::size_t, std::size_t>>> Expressao::buscar(std::string_view texto,
                                                                                  std::size_t inicio,
                                                                                  std::uint32_t opcoes) const {
    if (codigo_ == nullptr) return std::nullopt;
    // Match data and context are made for each call, so concurrent searches on one Expressao share
    // no mutable state.
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> dados(
        pcre2_match_data_create_from_pattern(codigo_, nullptr), &pcre2_match_data_free);
    std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> contexto(
        pcre2_match_context_create(nullptr), &pcre2_match_context_free);
    if (!dados || !contexto) return std::nullopt;
    pcre2_set_match_limit(contexto.get(), LIMITE_CASAMENTO_EXPRESSAO);
    pcre2_set_depth_limit(contexto.get(), LIMITE_PROFUNDIDADE_EXPRESSAO);
    pcre2_set_heap_limit(contexto.get(), LIMITE_HEAP_KIB_EXPRESSAO);
    // The step budget is a local of this call and is restored in full for every search.
    std::uint64_t restante = ORCAMENTO_PASSOS_EXPRESSAO;
    if (contar_) pcre2_set_callout(contexto.get(), &contar_passo, &restante);
    const int rc = pcre2_match(codigo_, reinterpret_cast<PCRE2_SPTR>(texto.data()), texto.size(), inicio, opcoes,
                               dados.get(), contexto.get());
    // No match gives an empty list. Zero and every other negative code, such as a limit or invalid
    // UTF-8, give none.
    if (rc == PCRE2_ERROR_NOMATCH) return std::vector<std::pair<std::size_t, std::size_t>>{};
    if (rc <= 0) return std::nullopt;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(dados.get());
    std::vector<std::pair<std::size_t, std::size_t>> grupos;
    // rc is one more than the highest group that was set, so rc 3 yields groups 0 to 2. Unset
    // groups below it come out as (0, 0).
    for (int g = 0; g < rc; ++g) {
        const auto a = ov[2 * g];
        const auto b = ov[2 * g + 1];
        grupos.emplace_back(a == PCRE2_UNSET ? 0 : a, a == PCRE2_UNSET ? 0 : b);
    }
    return grupos;
}

}  // namespace korvane
