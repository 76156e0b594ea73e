// The order of the expansion terms of the fast Gauss transform, in one place for the model builder
// and its evaluator: a model is only meaningful when both walk the monomials identically.
//
// Term 0 is the constant 1. The terms of degree g (1 .. p-1) follow all those of degree g-1: for each
// variable j = 0 .. d-1 in turn, every term of degree g-1 whose leading (lowest-numbered non-zero)
// variable is j or higher is multiplied by u(j), in its existing order. For d = 2, p = 4:
// 1, u0, u1, u0^2, u0 u1, u1^2, u0^3, u0^2 u1, u0 u1^2, u1^3.
#ifndef QUOR_GAUSS_FGT_TERMS_HPP
#define QUOR_GAUSS_FGT_TERMS_HPP

// Walks the terms of degree 1 .. p-1 and calls step(term, source, j) for each: term `term` is term
// `source` (of the previous degree) times variable j. Each term is visited once, in order, after its
// source, so a recursion such as value[term] = value[source] * u[j] costs one operation per term.
// first_term[0 .. d-1] is the bookkeeping (each variable's first term within the previous degree);
// an end marker the caller keeps in first_term[d] is left alone. Returns the number of terms
// including the constant, nchoosek(p + d - 1, d), or 1 when p <= 1.
template <class Step>
inline int for_each_term(int d, int p, int* first_term, Step&& step) {
    for (int j = 0; j < d; ++j) first_term[j] = 0;
    int end = 1, tail = 1;
    for (int g = 1; g < p; ++g) {
        for (int j = 0; j < d; ++j) {
            const int h = first_term[j];
            first_term[j] = tail;
            for (int m = h; m < end; ++m) step(tail++, m, j);
        }
        end = tail;
    }
    return tail;
}

#endif
