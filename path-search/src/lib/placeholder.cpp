// The search engine library; its pieces live in walk/ and match/.
namespace pathsearch {}
