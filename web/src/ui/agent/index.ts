export { AgentCard } from './AgentCard';
export { DesktopAgentRows, InstallButtons, MirrorCheck, OtherAgents } from './AgentInstallRows';
export { AgentTestResult } from './AgentTestResult';
export { InstallNoteLine } from './InstallNoteLine';
export { InstallProgressBox } from './InstallProgressBox';
export { useAgentInstall, type AgentInstall, type InstallDeps, type InstallOptions, type Say } from './useAgentInstall';
