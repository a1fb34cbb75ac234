#pragma once
// Stand-in record: the learning-module subsystem replaces it with the real one.
struct LearningModule {};
