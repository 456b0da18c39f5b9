#!/usr/bin/env bash
# The cluster recipes in docs/cluster run as written and give the result of a single batch run:
# the Slurm script through a stand-in sbatch that runs each job (each array task) at once, in
# the order the dependencies allow; the Kubernetes Jobs' commands as its pods would run
# them (Kubernetes' "$$" made "$", each Indexed Job's indexes in turn, /work a local folder).
# Usage: cluster_docs_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build=$2
python3 -c 'import yaml' 2>/dev/null || { echo "python3-yaml is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" SONVERA_REGISTRY="$work/user.reg" PATH="$build/src:$PATH"
mkdir -p "$HOME/Documents"
"$source_dir/tests/make-melodies.sh" "$work/music" 100 "$work/names" "$work/list.txt"
env DISPLAY= WAYLAND_DISPLAY= "$build/src/sonvera" -src_list "$work/list.txt" \
  -log "$work/single.txt" -db "$work/single/cache.db" || [ $? -eq 1 ]
[ -s "$work/single.txt" ] || { echo "the single run found nothing"; exit 1; }

# Slurm: a stand-in sbatch that checks each job waits for the one submitted before it.
mkdir -p "$work/bin"
cat > "$work/bin/sbatch" <<'SBATCH'
#!/usr/bin/env bash
set -euo pipefail
array="" dependency="" last=$(cat "$SLURM_FAKE/last" 2>/dev/null || echo none)
while [[ $1 == --* ]]; do
  case $1 in
    --array=*) array=${1#--array=} ;;
    --dependency=*) dependency=${1#--dependency=afterok:} ;;
  esac
  shift
done
[ "$last" = none ] || [ "$dependency" = "$last" ] || { echo "job after $last waits for '$dependency'" >&2; exit 1; }
id=$(( $(cat "$SLURM_FAKE/count" 2>/dev/null || echo 0) + 1 ))
echo "$id" > "$SLURM_FAKE/count"
echo "$id" > "$SLURM_FAKE/last"
if [ -n "$array" ]; then
  for t in $(seq "${array%-*}" "${array#*-}"); do SLURM_ARRAY_TASK_ID=$t bash "$@" >> "$SLURM_FAKE/log" 2>&1; done
else
  bash "$@" >> "$SLURM_FAKE/log" 2>&1
fi
echo "$id"
SBATCH
printf '#!/bin/sh\necho 2\n' > "$work/bin/sinfo"  # the processors of the largest node
chmod +x "$work/bin/sbatch" "$work/bin/sinfo"
mkdir -p "$work/slurm"
SLURM_FAKE="$work/slurm" PATH="$work/bin:$PATH" LIST="$work/list.txt" WORK="$work/slurm/run" \
  SHARDS=5 bash "$source_dir/docs/cluster/sonvera-sharded.sbatch" submit > /dev/null
[ "$(cat "$work/slurm/count")" = 4 ] || { echo "the Slurm script submitted $(cat "$work/slurm/count") jobs"; exit 1; }
cmp "$work/single.txt" "$work/slurm/run/result.txt" || { cat "$work/slurm/log"; exit 1; }

# Kubernetes: the objects kustomize makes of docs/cluster/kubernetes, checked against the
# Kubernetes schema, then every Job's command as its pods would run it (the settings' ConfigMap
# as their environment, the indexes each pod gets, /work a local folder), in run.sh's order.
kube=$source_dir/docs/cluster/kubernetes
bash -n "$kube/run.sh"
if ! rendered=$(kubectl kustomize "$kube" 2>&1); then
  echo "skipped: kubectl with kustomize 4 or later is needed to render $kube: $rendered"
  exit 77
fi
schema=$source_dir/tests/k8s-schema
[ -d "$schema/node_modules/kubernetes-models" ] || { echo "kubernetes-models is not installed (scripts/setup)"; exit 1; }
node "$schema/validate.js" <<<"$rendered"
mkdir -p "$work/k8s/work"
cp "$work/list.txt" "$work/k8s/work/list.txt"
python3 -c '
import os, subprocess, sys, yaml
work = sys.argv[1]
objects = [o for o in yaml.safe_load_all(sys.stdin) if o]
maps = {o["metadata"]["name"]: o.get("data", {}) for o in objects if o["kind"] == "ConfigMap"}
jobs = {o["metadata"]["labels"]["sonvera/step"]: o for o in objects if o["kind"] == "Job"}
def holding(obj, key):  # the mapping right below obj that holds key
    return next(v for v in obj.values() if isinstance(v, dict) and key in v)
for step in ("fingerprint", "merge-caches", "compare", "merge-results"):
    job = holding(jobs[step], "template")  # the Job body
    pod = holding(job["template"], "containers")
    assert pod["securityContext"]["runAsNonRoot"] and pod["securityContext"]["runAsUser"] != 0
    container = pod["containers"][0]
    env = dict(os.environ)
    for source in container.get("envFrom", []):
        env.update(maps[source["configMapRef"]["name"]])
    env.update({e["name"]: e["value"] for e in container.get("env", []) if e["name"] != "HOME"})
    script = container["args"][0].replace("$$", "$").replace("/work/", work + "/")
    indexed = job.get("completionMode") == "Indexed"
    if indexed:
        assert job["completions"] == job["parallelism"] == int(env["SHARDS"]), job
    for index in range(job["completions"]) if indexed else [None]:
        if index is not None:
            env["JOB_COMPLETION_INDEX"] = str(index)
        subprocess.run(container["command"] + [script], env=env, check=True,
                       stderr=subprocess.DEVNULL)
' "$work/k8s/work" <<<"$rendered"
cmp "$work/single.txt" "$work/k8s/work/result.txt"
echo "the Slurm script and the Kubernetes jobs write the single run's result"
