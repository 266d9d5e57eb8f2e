// Carries the Qt test programs' precompiled header (TestQtPch.h); nothing else.
