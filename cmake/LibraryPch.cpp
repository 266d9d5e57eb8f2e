// Carries the libraries' precompiled header (LibraryPch.h); nothing else.
